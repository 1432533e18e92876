/*
 * Keeps a histogram of levels in logarithmic bins, weighted by Q10 probabilities, and derives the
 * mean level from the bin centres. A change to a bin's weight goes with the same change to
 * content_q10_, by which the mean divides. With a window, an entry first passes through a ring
 * that withdraws the frame it replaces and may also withdraw a short run of frames already
 * counted.
 */
#include "processing/agc/level_histogram.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "signal/constexpr_math.h"

namespace vozerididozirar {
namespace {

constexpr double kOneQ10 = 1024;

// The bins are 1.5 dB apart and reach just past full scale.
constexpr double kBinsPerNeper = 5.81954605750359;
constexpr double kLogLowestCentre = -2.57752062648587;
constexpr auto kCentres = [] {
  std::array<double, LevelHistogram::kBins> centres{};
  for (int i = 0; i < LevelHistogram::kBins; ++i)
    centres[i] = constexpr_math::Exp(i / kBinsPerNeper + kLogLowestCentre);
  return centres;
}();

int NearestBin(double rms) {
  constexpr int kLast = LevelHistogram::kBins - 1;
  if (rms <= kCentres.front()) return 0;
  if (rms >= kCentres.back()) return kLast;
  // An rms of 100 falls at 41.8, between centres of about 87.2 and 103.5; it is above their
  // midpoint of 95.3 and goes to bin 42. The cap keeps below + 1 inside the table should the
  // logarithm round up.
  const int below = std::min(static_cast<int>((std::log(rms) - kLogLowestCentre) * kBinsPerNeper), kLast - 1);
  return rms > (kCentres[below] + kCentres[below + 1]) / 2 ? below + 1 : below;
}

}  // namespace

void LevelHistogram::Update(double rms, double probability) {
  Entry entry = {NearestBin(rms), static_cast<int>(std::floor(probability * kOneQ10))};
  if (!window_.empty()) entry = PassThroughWindow(entry);
  if (update_count_ < INT32_MAX) ++update_count_;
  weights_q10_[entry.bin] += entry.probability_q10;
  content_q10_ += entry.probability_q10;
}

/// Makes room for the entry and returns what it counts as.
LevelHistogram::Entry LevelHistogram::PassThroughWindow(Entry entry) {
  constexpr int kImprobableQ10 = 204;  // 0.2
  constexpr int kLongestBurst = 7;
  const int size = static_cast<int>(window_.size());
  Withdraw(window_[position_]);

  if (entry.probability_q10 > kImprobableQ10) {
    probable_run_ = std::min(probable_run_ + 1, kLongestBurst + 1);
  } else {
    entry.probability_q10 = 0;
    // After three frames at 0.9, one at 0.1 takes all three back out; after eight, the run has
    // outgrown kLongestBurst and stays.
    if (const int run = std::exchange(probable_run_, 0); run <= kLongestBurst) {
      for (int age = 1; age <= std::min(run, size); ++age) Withdraw(window_[(position_ - age + size) % size]);
    }
  }
  window_[position_] = entry;
  position_ = (position_ + 1) % size;
  return entry;
}

void LevelHistogram::Withdraw(Entry& entry) {
  weights_q10_[entry.bin] -= entry.probability_q10;
  content_q10_ -= entry.probability_q10;
  // With the weight zeroed, a frame taken out as part of a burst subtracts nothing more when it
  // later leaves the window.
  entry.probability_q10 = 0;
}

void LevelHistogram::Clear() {
  update_count_ = position_ = probable_run_ = 0;
  content_q10_ = 0;
  weights_q10_ = {};
  std::ranges::fill(window_, Entry());
}

double LevelHistogram::CurrentRms() const {
  if (content_q10_ <= 0) return kCentres.front();
  double sum = 0;
  for (int i = 0; i < kBins; ++i) sum += static_cast<double>(weights_q10_[i]) * kCentres[i];
  return sum / static_cast<double>(content_q10_);
}

double LevelHistogram::AudioContent() const { return static_cast<double>(content_q10_) / kOneQ10; }

}  // namespace vozerididozirar
