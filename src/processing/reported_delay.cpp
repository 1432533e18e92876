#include "processing/reported_delay.h"

#include <algorithm>
#include <cstdlib>

namespace vozerididozirar::echo_framing {
namespace {

// In chunks of 10 ms.
constexpr int kStableChunks = 6;
constexpr int kLongestWaitChunks = 50;
constexpr int kChunksBeforeChange = 25;

// Readings count as equal within this share of the delay, or within so many ms.
constexpr double kRelativeTolerance = 0.2;
constexpr double kToleranceMs = 8;

}  // namespace

std::optional<StableDelayCheck::Verdict> StableDelayCheck::Add(int delay_ms, int frames, int rate_multiple) {
  ++check_count_;
  if (stable_count_ == 0) {
    first_ms_ = delay_ms;
    stable_sum_ms_ = 0;
  }
  if (std::abs(first_ms_ - delay_ms) < std::max(kRelativeTolerance * delay_ms, kToleranceMs)) {
    stable_sum_ms_ += delay_ms;
    ++stable_count_;
  } else {
    stable_count_ = 0;
  }

  // A chunk has `rate_multiple` frames.
  if (check_count_ * frames > kLongestWaitChunks * rate_multiple) return Verdict{false, delay_ms, 1};
  if (stable_count_ * frames >= kStableChunks * rate_multiple) return Verdict{true, stable_sum_ms_, stable_count_};
  return std::nullopt;
}

void KnownDelay::Follow(int filtered_samples, DeadBand band) {
  const int difference = filtered_samples - samples_;
  const bool stays_above = difference > band.high && last_difference_ >= band.low;
  const bool stays_below = difference < band.low && samples_ > 0 && last_difference_ <= band.high;
  change_time_ = stays_above || stays_below ? change_time_ + 1 : 0;
  last_difference_ = difference;
  if (change_time_ > kChunksBeforeChange) samples_ = std::max(filtered_samples - (band.low + band.high) / 2, 0);
}

}  // namespace vozerididozirar::echo_framing
