/*
 * Estimates how many blocks the near end lags the far end by comparing their 32-bit binary
 * spectra. DelayMatcher holds just a pointer to the far DelaySpectrumHistory, which must outlive
 * it and have the same size when Process() runs. Each block updates a mean mismatch per delay,
 * takes the lowest mean as the candidate and adopts it if it stands out enough. With robust
 * validation, support gathered in a histogram takes part in that decision.
 */
#include "signal/delay_matcher.h"

#include <algorithm>
#include <bit>

#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

// 20 differing bits of 32, or 10240 in Q9. After Reset() all means are equal, so the valley has no
// depth and nothing is adopted until they move apart.
constexpr int32_t kStartMismatchQ9 = 20 << 9;
// Support is capped here, which also keeps the robust Quality() at 1 or below.
constexpr float kHistogramMax = 3000;

/// The delays that share support with `centre`.
bool IsAround(int delay, int centre) { return delay >= centre - 2 && delay <= centre + 1; }

}  // namespace

void DelaySpectrumHistory::Clear() { std::ranges::fill(entries_, Entry{}); }

void DelaySpectrumHistory::Add(uint32_t spectrum) {
  if (entries_.empty()) return;
  Age(1);
  entries_.front() = {spectrum, std::popcount(spectrum)};
}

void DelaySpectrumHistory::Age(int blocks) {
  blocks = std::clamp(blocks, -size(), size());
  if (blocks >= 0) {
    // std::shift_right returns where the moved entries now begin, so just the vacated front is
    // silenced. When `blocks` equals the size, that is the end and everything is cleared.
    std::fill(entries_.begin(), std::shift_right(entries_.begin(), entries_.end(), blocks), Entry{});
  } else {
    std::fill(std::shift_left(entries_.begin(), entries_.end(), -blocks), entries_.end(), Entry{});
  }
}

DelayMatcher::DelayMatcher(const DelaySpectrumHistory* far_history, int max_lookahead)
    : far_history_(far_history), near_history_(static_cast<size_t>(max_lookahead) + 1), lookahead_(max_lookahead) {
  Resize(far_history->size());
}

void DelayMatcher::Reset() {
  std::ranges::fill(near_history_, 0);
  std::ranges::fill(mean_mismatch_q9_, kStartMismatchQ9);
  std::ranges::fill(histogram_, 0.0F);
  minimum_probability_q9_ = kMaxMismatchQ9;
  last_candidate_ = kDelayEstimatorNoEstimate;
  candidate_hits_ = 0;
  ForgetEstimate();
}

void DelayMatcher::Resize(int history_size) {
  mean_mismatch_q9_.resize(static_cast<size_t>(history_size) + 1, kStartMismatchQ9);
  histogram_.resize(mean_mismatch_q9_.size());
  // After shrinking, this entry belonged to a real delay and must return to its start value. After
  // growing, the former extra entry becomes a real delay that already holds it.
  mean_mismatch_q9_.back() = kStartMismatchQ9;
  histogram_.back() = 0;
  history_size_ = history_size;
  // Needs the new history_size_, because ForgetEstimate() points compare_delay_ at the extra
  // entry, whose index has just changed.
  if (last_delay_ < 0 || last_delay_ >= history_size) ForgetEstimate();
  if (last_candidate_ >= history_size) last_candidate_ = kDelayEstimatorNoEstimate;
}

void DelayMatcher::ForgetEstimate() {
  last_delay_ = kDelayEstimatorNoEstimate;
  last_delay_probability_q9_ = kMaxMismatchQ9;
  last_delay_histogram_ = 0;
  compare_delay_ = history_size_;
}

int DelayMatcher::Process(uint32_t near_spectrum) {
  // The two histories are resized by separate calls, and UpdateMeanMismatch() indexes the far one
  // by history_size_.
  if (!MatchesFarHistory()) return kDelayEstimatorError;
  UpdateMeanMismatch(HoldBack(near_spectrum));
  const Valley valley = FindValley();
  bool valid = UpdateInstantCheck(valley);
  // A delay of -1 comes with a depth of 0 or less, so the instant check has already refused it.
  if (robust_validation_ && valley.delay >= 0) {
    UpdateHistogram(valley);
    valid = IsRobust(valley.delay, valid);
  }
  if (valid) Adopt(valley);
  return last_delay_;
}

float DelayMatcher::Quality() const {
  if (robust_validation_) return histogram_[compare_delay_] / kHistogramMax;
  // The probability can creep above 32 bits, hence the floor at 0. A level of 8 bits gives (16384
  // - 4096) / 16384 = 0.75.
  return std::max(static_cast<float>(kMaxMismatchQ9 - last_delay_probability_q9_) / kMaxMismatchQ9, 0.0F);
}

uint32_t DelayMatcher::HoldBack(uint32_t near_spectrum) {
  std::shift_right(near_history_.begin(), near_history_.end(), 1);
  near_history_.front() = near_spectrum;
  // Comparing an older near block lets the far end lag too: with a lookahead of 2, far age 3 means
  // a true delay of 1 and far age 0 one of -2. lookahead_ must lie between 0 and max_lookahead().
  return near_history_[lookahead_];
}

void DelayMatcher::UpdateMeanMismatch(uint32_t near_spectrum) {
  for (int delay = 0; delay < history_size_; ++delay) {
    // A silent far block says nothing about its delay; the busier it is, the faster the mean follows.
    const auto [far_spectrum, bit_count] = (*far_history_)[delay];
    if (bit_count == 0) continue;
    const int mismatch = std::popcount(near_spectrum ^ far_spectrum);
    // The shift is 13 for one set bit, 10 for 16 and 7 for all 32.
    UpdateMean(mean_mismatch_q9_[delay], mismatch << 9, 13 - ((3 * bit_count) >> 4));
  }
}

DelayMatcher::Valley DelayMatcher::FindValley() const {
  int best_delay = -1;
  int32_t best_q9 = kMaxMismatchQ9;
  int32_t worst_q9 = 0;
  for (int delay = 0; delay < history_size_; ++delay) {
    const int32_t mean_q9 = mean_mismatch_q9_[delay];
    // The strict comparison gives a tie to the smallest delay.
    if (mean_q9 < best_q9) {
      best_q9 = mean_q9;
      best_delay = delay;
    }
    worst_q9 = std::max(worst_q9, mean_q9);
  }
  return {best_delay, best_q9, worst_q9 - best_q9};
}

bool DelayMatcher::UpdateInstantCheck(const Valley& valley) {
  constexpr int32_t kLowerLimitQ9 = 17 << 9;
  constexpr int32_t kMinSpreadQ9 = 11 << 8;  // 5.5 bits
  constexpr int32_t kOffsetQ9 = 2 << 9;
  if (valley.depth_q9 > kMinSpreadQ9) {
    // A clear valley at 18 bits lowers the threshold to 20; one at 12 bits stops at the floor of
    // 17. It does not rise again before Reset().
    minimum_probability_q9_ = std::min(minimum_probability_q9_, std::max(valley.level_q9 + kOffsetQ9, kLowerLimitQ9));
  }
  last_delay_probability_q9_ = SaturatingAdd32(last_delay_probability_q9_, 1);
  return valley.depth_q9 > kOffsetQ9 && valley.level_q9 < std::max(minimum_probability_q9_, last_delay_probability_q9_);
}

void DelayMatcher::UpdateHistogram(const Valley& valley) {
  const int candidate = valley.delay;
  const float depth = static_cast<float>(valley.depth_q9) / kMaxMismatchQ9;
  candidate_hits_ = candidate == last_candidate_ ? SaturatingAdd32(candidate_hits_, 1) : 1;
  last_candidate_ = candidate;
  histogram_[candidate] = std::min(histogram_[candidate] + depth, kHistogramMax);

  // The present estimate loses support slowly until its rival has persisted. An earlier rival gets there much sooner,
  // because an echo that comes before the estimate cannot be cancelled at all.
  const int hits_needed = candidate < last_delay_ ? 10 : 1000;
  // For an existing estimate this is at most `depth`, and 0 while the estimate is itself the
  // candidate.
  const float lead = static_cast<float>(mean_mismatch_q9_[compare_delay_] - valley.level_q9) / kMaxMismatchQ9;
  const float estimate_loss = candidate_hits_ < hits_needed ? lead : depth;
  for (int delay = 0; delay < history_size_; ++delay) {
    // A candidate of 10 spares delays 8 to 11; the others pay the full depth.
    float loss = IsAround(delay, candidate) ? 0 : depth;
    if (IsAround(delay, last_delay_) && delay != candidate) loss = estimate_loss;
    histogram_[delay] = std::max(histogram_[delay] - loss, 0.0F);
  }
}

bool DelayMatcher::HistogramSupports(int candidate) const {
  constexpr float kSlope = 0.05F;
  constexpr float kCausalFloor = 0.5F;
  constexpr float kNonCausalBase = 0.25F;
  constexpr float kMinSupport = 1.5F;
  constexpr int kMinHits = 10;

  // The share of the present estimate's support that the candidate needs.
  float fraction = 1;
  const int move = candidate - last_delay_;
  if (move > allowed_offset_) {
    // With an allowed offset of 0, a move of +4 needs 0.8 of the estimate's support, and +10 or
    // more needs half.
    fraction = std::max(1 - kSlope * static_cast<float>(move - allowed_offset_), kCausalFloor);
  } else if (move < 0) {
    // A move of -3 needs 0.4 of the support, and from -15 on all of it.
    fraction = std::min(kNonCausalBase - kSlope * static_cast<float>(move), 1.0F);
  }
  // Without an estimate, compare_delay_ selects the extra entry with support 0, so kMinSupport
  // decides. The hits must be consecutive, so the eleventh block in a row is the first to pass.
  return candidate_hits_ > kMinHits &&
         histogram_[candidate] >= std::max(histogram_[compare_delay_] * fraction, kMinSupport);
}

bool DelayMatcher::IsRobust(int candidate, bool instantly_valid) const {
  const bool supported = HistogramSupports(candidate);
  if (last_delay_ < 0) return instantly_valid || supported;
  return supported && (instantly_valid || histogram_[candidate] > last_delay_histogram_);
}

void DelayMatcher::Adopt(const Valley& valley) {
  constexpr float kLastDelayHistogramMax = 250;
  if (valley.delay != last_delay_) {
    const float support = histogram_[valley.delay];
    // Must precede the change of compare_delay_, which still names the old estimate. The cap keeps
    // the bar in IsRobust() within reach of later candidates.
    last_delay_histogram_ = std::min(support, kLastDelayHistogramMax);
    // Or the old estimate would win straight back.
    histogram_[compare_delay_] = std::min(histogram_[compare_delay_], support);
  }
  last_delay_ = valley.delay;
  compare_delay_ = valley.delay;
  // Falls at once to a better level but rises only by the creep in UpdateInstantCheck().
  last_delay_probability_q9_ = std::min(last_delay_probability_q9_, valley.level_q9);
}

}  // namespace vozerididozirar
