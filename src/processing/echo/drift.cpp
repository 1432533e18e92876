/*
 * Measures how fast the render and capture clocks drift apart, and resamples the render signal to
 * make up for it. SkewEstimator gathers a fixed number of reports, drops the wild ones and fits
 * one lasting drift to the others. DriftResampler takes a skew as a fraction of the sample step
 * and carries its position and last sample from call to call, so that the pieces join without a
 * break.
 */
#include "processing/echo/drift.h"

#include <algorithm>
#include <cmath>

namespace vozerididozirar::echo_canceller {
namespace {

// As shares of the device rate: a report beyond the first is never believed, one within the second always.
constexpr double kOuterLimit = 0.04;
constexpr double kInnerLimit = 0.0025;
/// Between the two, a report may lie this many mean deviations from the mean.
constexpr double kAllowedDeviations = 5;

// Both limits are exclusive. At a device rate of 20 the outer one truncates to 0, and then not
// even a report of 0 is believed.
bool Within(int32_t report, int limit) { return report > -limit && report < limit; }

/// The least-squares slope of a running sum over its index.
class SlopeFit {
 public:
  void Add(double value) {
    total_ += value;
    ++n_;
    sum_k_ += n_;
    sum_kk_ += n_ * n_;
    sum_c_ += total_;
    sum_kc_ += n_ * total_;
  }

  // Fitting the sum lets jitter cancel out: reports of 10, 12, 8, 10 add up to 10, 22, 30, 40,
  // whose slope is 49 / 5 = 9.8. A single report has no spread and gives 0.
  std::optional<float> slope() const {
    if (n_ == 0) return std::nullopt;
    const double mean_k = sum_k_ / n_;
    const double spread = sum_kk_ - mean_k * sum_k_;
    return spread == 0 ? 0.0F : static_cast<float>((sum_kc_ - mean_k * sum_c_) / spread);
  }

 private:
  double total_ = 0;
  double n_ = 0;
  double sum_k_ = 0;
  double sum_kk_ = 0;
  double sum_c_ = 0;
  double sum_kc_ = 0;
};

}  // namespace

// The input must not be empty, and the skew must not be under kLowestSkew, or the output outgrows
// its buffer.
std::span<const float> DriftResampler::Resample(std::span<const float> input, float skew) {
  const float step = 1 + skew;
  const auto length = static_cast<float>(input.size());
  int count = 0;
  // Each time is computed from the count, so rounding errors do not pile up.
  for (float time = position_; time < length; time = step * ++count + position_) {
    const auto index = static_cast<int>(time);
    const float before = index == 0 ? last_sample_ : input[index - 1];
    output_[count] = before + (time - index) * (input[index] - before);
  }
  // With a skew of 0.25 and 4 samples, outputs fall at 0, 1.25, 2.5 and 3.75. The next would be at
  // 5, so the following call starts at 1.
  position_ += count * step - length;
  last_sample_ = input.back();
  return std::span(output_).first(count);
}

std::optional<float> SkewEstimator::Add(int32_t reported) {
  if (count_ < kReports) {
    reports_[count_++] = reported;
    return 0.0F;
  }
  // The report that arrives with the 401st call only sets off the estimate and is not part of it.
  if (estimate_) return estimate_;
  const std::optional<float> estimate = Estimate();
  estimate_ = estimate.value_or(0.0F);
  return estimate;
}

std::optional<float> SkewEstimator::Estimate() const {
  const auto outer_limit = static_cast<int>(kOuterLimit * device_rate_hz_);
  const auto inner_limit = static_cast<int>(kInnerLimit * device_rate_hz_);
  const auto believable = [outer_limit](int32_t report) { return Within(report, outer_limit); };
  const auto count = static_cast<double>(std::ranges::count_if(reports_, believable));
  if (count == 0) return std::nullopt;

  const auto mean_of = [&](auto term) {
    double sum = 0;
    for (const int32_t report : reports_) sum += believable(report) ? term(report) : 0;
    return sum / count;
  };
  const double mean = mean_of([](double report) { return report; });
  // The added 1 matters when all reports agree: for 7 the open range is 6 to 8, where without it
  // nothing would lie inside.
  const double margin = kAllowedDeviations * mean_of([mean](double report) { return std::abs(report - mean); }) + 1;
  const auto low = static_cast<int>(mean - margin);
  const auto high = static_cast<int>(mean + margin);

  SlopeFit fit;
  for (const int32_t report : reports_) {
    if (Within(report, inner_limit) || (report > low && report < high)) fit.Add(report);
  }
  return fit.slope();
}

}  // namespace vozerididozirar::echo_canceller
