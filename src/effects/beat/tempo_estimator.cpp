// What the two modes share, and the offline mode.

#include "effects/beat/tempo_estimator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace varadid {
namespace {

// Keeps the sum in NormaliseSum() above zero for an all-zero input, and leaves each comb rating
// positive so that a silent stretch does not wipe out the paths.
constexpr double kEpsilon = 8e-7;

double Gaussian(double deviations) { return std::exp(-0.5 * deviations * deviations); }

void NormaliseSum(std::span<double> values) {
  const double sum = bt_Sum(values) + kEpsilon;
  for (double& value : values) value /= sum;
}

std::vector<double> Autocorrelation(Doubles x) {
  std::vector<double> result(x.size());
  for (size_t lag = 0; lag < x.size(); ++lag) {
    const Doubles late = x.subspan(lag);
    // Dividing by the number of overlapping pairs keeps long lags comparable with short ones: {1,
    // 0, 1} gives 1 at lag 2, from a single pair.
    result[lag] = std::inner_product(late.begin(), late.end(), x.begin(), 0.0) / static_cast<double>(late.size());
  }
  return result;
}

void LowPass(std::span<double> values) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& value : values) {
    // The coefficients give a gain of 1 at rest: 0.8263 on the input side against 1 - 0.3695 +
    // 0.1958 = 0.8263, so a constant level settles at its own value.
    const double y = 0.2066 * value + 0.4131 * x1 + 0.2066 * x2 + 0.3695 * y1 - 0.1958 * y2;
    x2 = x1;
    x1 = value;
    y2 = y1;
    value = y1 = y;
  }
}

}  // namespace

TempoEstimator::PerPeriod TempoEstimator::TempoWeighting(double centre, bool constrain) {
  PerPeriod weighting;
  for (int32_t period = 0; period < kPeriods; ++period) {
    // The constrained curve is narrow: with centre 40, period 50 is one deviation away and weighs
    // 0.61. The other one peaks at the centre too, but has a long tail towards slow tempi.
    weighting[period] = constrain ? Gaussian((period - centre) / (centre / 4))
                                  : period / (centre * centre) * Gaussian(period / centre);  // Rayleigh's curve.
  }
  return weighting;
}

// The farther a distance is from the period, by ratio, the less it counts.
double TempoEstimator::PeriodWeight(double distance, double period, double scale) {
  // With scale 3, a distance of twice or half the period weighs about 0.12, and an exact match 1.
  // Both arguments must be above zero for the logarithm.
  return Gaussian(scale * std::log(distance / period));
}

TempoEstimator::PerPeriod TempoEstimator::computeCombFilter(std::vector<double> onsets, const PerPeriod& weighting) {
  bt_AdaptiveThreshold(onsets);
  const std::vector<double> correlation = Autocorrelation(onsets);
  // As many teeth as the correlation has room for: 512 values allow 4, whose highest lag is 4 *
  // 127 + 3 - 1 = 510, and 128 values allow 1. At least 127 values are needed, since even one
  // tooth reads lag 126.
  const auto teeth = std::clamp<int32_t>(static_cast<int32_t>(onsets.size() + 1) / kPeriods, 1, 4);

  // A tooth at each multiple of the period, the wider the later.
  PerPeriod comb{};
  for (int32_t k = 2; k < kPeriods; ++k) {
    for (int32_t tooth = 1; tooth <= teeth; ++tooth) {
      for (int32_t offset = 1 - tooth; offset < tooth; ++offset) {
        // Index k - 1 is the lag itself. For k = 11, the first tooth reads lag 10 and the second
        // lags 20 to 22; the division makes each tooth a mean, so that wide ones do not outweigh
        // narrow ones.
        comb[k - 1] += correlation[tooth * k + offset - 1] * weighting[k - 1] / (2 * tooth - 1);
      }
    }
  }
  bt_AdaptiveThreshold(comb);
  for (double& rating : comb) rating += kEpsilon;
  NormaliseSum(comb);
  return comb;
}

TempoEstimator::PathColumn TempoEstimator::ExtendPath(const PathColumn* previous, const PerPeriod& comb,
                                                      const PerPeriod& weighting) {
  // A path keeps to these periods, and rather stays near the one it has.
  constexpr int32_t kShortest = 20;
  constexpr int32_t kLongest = 107;
  constexpr double kChangeDeviation = 8;
  PerPeriod change_weights;
  // A change of 8 between columns weighs 0.61, one of 16 only 0.14.
  for (int32_t change = 0; change < kPeriods; ++change) change_weights[change] = Gaussian(change / kChangeDeviation);

  PathColumn column{};
  if (!previous) {
    // The first column has no path to extend, so the tempo weighting serves as its prior. Its
    // links stay 0 and carry no meaning.
    std::transform(comb.begin(), comb.end(), weighting.begin(), column.scores.begin(), std::multiplies());
  }
  for (int32_t to = kShortest; previous && to <= kLongest; ++to) {
    PerPeriod arrivals{};
    for (int32_t from = kShortest; from <= kLongest; ++from) {
      arrivals[from] = previous->scores[from] * change_weights[std::abs(to - from)];
    }
    // The score keeps just the best way to reach this period, and the link remembers where it came
    // from for the walk back.
    column.scores[to] = bt_MaxValue(arrivals) * comb[to];
    column.links[to] = bt_MaxIndex(arrivals);
  }
  // Without this, the products would shrink towards zero from column to column.
  NormaliseSum(column.scores);
  return column;
}

void TempoEstimator::findBeatPeriod(Doubles onsets, std::vector<double>& periods, std::vector<double>& tempi,
                                    double input_tempo, bool constrain) const {
  constexpr double kValuesPerMinute = 5167;  // At 44100 Hz in steps of 512, whatever the real ones are.
  const PerPeriod weighting = TempoWeighting(kValuesPerMinute / input_tempo, constrain);
  std::vector<PerPeriod> combs;
  // The window must be smaller than what is left: 641 values give two windows, 640 give one, which
  // decodePath() rejects.
  for (; onsets.size() > kCombValues; onsets = onsets.subspan(kColumnValues)) {
    combs.push_back(computeCombFilter({onsets.begin(), onsets.begin() + kCombValues}, weighting));
  }
  decodePath(combs, weighting, periods, tempi);
}

void TempoEstimator::decodePath(const std::vector<PerPeriod>& combs, const PerPeriod& weighting,
                                std::vector<double>& periods, std::vector<double>& tempi) const {
  if (combs.size() < 2) return;
  std::vector<PathColumn> path;
  path.reserve(combs.size());
  for (const PerPeriod& comb : combs) {
    path.push_back(ExtendPath(path.empty() ? nullptr : &path.back(), comb, weighting));
  }

  std::vector<int32_t> best(path.size(), bt_MaxIndex(path.back().scores));
  // Only the last column knows the best complete path, so the periods are read backwards along its
  // links.
  for (size_t column = path.size() - 1; column > 0; --column) best[column - 1] = path[column].links[best[column]];

  for (size_t i = 0; i < periods.size(); ++i) {
    // Windows stop before the end of the signal, so the last column also serves the rest: 1024
    // values give 4 columns, and column 3 covers everything from value 384 on.
    periods[i] = best[std::min(i / kColumnValues, best.size() - 1)];
    tempi.push_back(sample_rate_hz_ * 60.0 / step_size_ / periods[i]);
  }
}

void TempoEstimator::findBeats(Doubles onsets, Doubles periods, std::vector<double>& beats, double alpha,
                               double period_weight_scale) {
  const auto length = static_cast<int32_t>(std::min(onsets.size(), periods.size()));
  if (length == 0) return;

  std::vector<double> scores(length);
  std::vector<int32_t> back_links(length);
  std::vector<double> candidates;
  for (int32_t i = 0; i < length; ++i) {
    // The beat before lies between two periods and half a period back. Without a period there is none.
    const double period = std::max(0.0, periods[i]);
    const int32_t first = i - static_cast<int32_t>(2 * period);
    const int32_t last = i - static_cast<int32_t>(bt_Round(period / 2));
    candidates.clear();
    for (int32_t at = first; period > 0 && at <= last; ++at) {
      const double distance = bt_Round(2 * period) - (at - first);
      // Positions before the signal get a 0 rather than being skipped, so that the index of a
      // candidate still tells its position.
      candidates.push_back(at < 0 ? 0 : PeriodWeight(distance, period, period_weight_scale) * scores[at]);
    }
    scores[i] = (1 - alpha) * onsets[i] + alpha * bt_MaxValue(candidates);
    // For i = 100 and period 40, first is 20, so candidate 40 is position 60, exactly one period
    // back.
    back_links[i] = first + bt_MaxIndex(candidates);
  }

  // The last beat is sought within one period of the end: 1000 values with a last period of 43 are
  // searched from 957. Without a period that range is empty, and the bound of length - 1 keeps the
  // beat inside.
  const auto last_period = static_cast<int32_t>(std::clamp<double>(length - periods[length - 1], 0, length));
  int32_t beat = std::min(last_period + bt_MaxIndex(Doubles(scores).subspan(last_period)), length - 1);
  // Built from the last beat backwards, hence the reversed insertion. A link to position 0 or
  // before ends the chain, as does one to itself, which would otherwise repeat forever.
  std::vector<double> chain = {static_cast<double>(beat)};
  while (back_links[beat] > 0 && back_links[beat] != beat) chain.push_back(beat = back_links[beat]);
  beats.insert(beats.end(), chain.rbegin(), chain.rend());
}

void TempoEstimator::smoothDetection(std::span<double> onsets) {
  // The second pass runs over the reversed values, so its delay cancels that of the first, and the
  // second reversal restores the order.
  for (int pass = 0; pass < 2; ++pass) {
    LowPass(onsets);
    std::reverse(onsets.begin(), onsets.end());
  }
}

}  // namespace varadid
