#include "device/wave/wave_timing.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "device/wave/wave_port.h"

namespace vozerididozirar {
namespace {

constexpr uint32_t kHalfRange = 0x80000000;

constexpr int32_t kMaxThresholdMs = 150;
constexpr int32_t kMinimumCeilingMs = 65;
constexpr int32_t kToleranceMs = 9;
// In passes: a rise must have had time to act before the next; after a long calm the threshold loses 1 ms in eleven.
constexpr int32_t kPassesBetweenRises = 30;
constexpr int32_t kCalmPasses = 2000;

uint32_t Advance(uint32_t previous, uint32_t position) {
  const bool narrow_wrap = position < previous && previous <= kHalfRange;
  return position - previous + (narrow_wrap ? std::bit_ceil(previous) : 0);
}

}  // namespace

bool HasWrapped(uint32_t previous, uint32_t position) { return previous > position && previous - position > 64000; }

std::optional<uint32_t> NarrowCounterPeriod(uint32_t previous) {
  if (previous <= 1U << 15 || previous > kHalfRange) return std::nullopt;
  return std::bit_ceil(previous);
}

void PlayoutThreshold::Reset() {
  threshold_ms_ = kInitialThresholdMs;
  minimum_ms_ = 25;
  check_interval_ms_ = 10;
  passes_ = 1700;
  underruns_in_a_row_ = 0;
  intro_ = true;
  minimum_pinned_ = false;
  trace_.Info("initial playout status: _playBufDelay=%d, _minPlayBufDelay=%d", threshold_ms_, minimum_ms_);
}

void PlayoutThreshold::PinMinimum(int32_t minimum_ms) {
  minimum_ms_ = minimum_ms;
  minimum_pinned_ = true;
}

bool PlayoutThreshold::Update(int32_t remaining_ms, std::optional<int32_t> fixed_ms) {
  ++passes_;
  const int32_t target_ms = fixed_ms.value_or(threshold_ms_);
  const bool needs_block = remaining_ms < target_ms + kToleranceMs;
  if (needs_block) {
    check_interval_ms_ = 5;
    if (remaining_ms == 0) {
      OnEmpty();
    } else if (remaining_ms < minimum_ms_) {
      OnLow();
    } else {
      underruns_in_a_row_ = 0;
      if (remaining_ms >= target_ms - kToleranceMs) check_interval_ms_ = 10;
    }
  } else if (remaining_ms > target_ms + kToleranceMs) {
    underruns_in_a_row_ = 0;
    check_interval_ms_ = 2;
  }

  if (passes_ > kCalmPasses) {
    intro_ = false;
    --threshold_ms_;
    passes_ = kCalmPasses - 10;
  }
  threshold_ms_ = std::min(std::max(threshold_ms_, minimum_ms_), kMaxThresholdMs);
  if (!minimum_pinned_) minimum_ms_ = std::min(minimum_ms_, kMinimumCeilingMs);
  return needs_block;
}

void PlayoutThreshold::OnEmpty() {
  struct Rise {
    int32_t threshold_ms, minimum_ms, passes;
  };
  // The first two leave the way open for the next rise at once.
  constexpr Rise kRises[] = {{15, 10, 50}, {15, 20, 50}, {30, 25, 0}};

  trace_.Info("playout buffer is empty => we must adapt...");
  if (passes_ <= kPassesBetweenRises) return;
  const Rise& rise = kRises[underruns_in_a_row_];
  underruns_in_a_row_ = (underruns_in_a_row_ + 1) % 3;
  threshold_ms_ += rise.threshold_ms;
  minimum_ms_ += rise.minimum_ms;
  passes_ = rise.passes;
}

void PlayoutThreshold::OnLow() {
  if (passes_ <= kPassesBetweenRises) return;
  threshold_ms_ += 10;
  if (!intro_) passes_ = 0;
}

bool PositionWatch::Update(uint32_t played_frames, int32_t queued_ms, uint32_t now_ms) {
  // A card that is starved, or was not looked at, falls behind for a good reason.
  const uint32_t gap_ms = now_ms - std::exchange(last_time_ms_, now_ms);
  if (queued_ms < 20 || gap_ms > 40) hold_ = 100;

  if (played_frames != 0) {
    const uint32_t offset_ms = played_frames / kWaveFramesPerMs - now_ms;
    if (previous_offset_ms_ != 0 && hold_ == 0) {
      const int64_t step_ms = static_cast<int32_t>(offset_ms - static_cast<uint32_t>(previous_offset_ms_));
      accumulator_ = accumulator_ * 990 / 1000 + step_ms * 10;
    }
    previous_offset_ms_ = static_cast<int32_t>(offset_ms);
  }
  if (hold_ > 0) --hold_;

  if (accumulator_ >= -200) return false;
  accumulator_ = 0;
  return true;
}

int32_t ClockDrift::Update(uint32_t played_frames, uint32_t recorded_frames) {
  const uint32_t played = Advance(std::exchange(played_frames_, played_frames), played_frames);
  const uint32_t recorded = Advance(std::exchange(recorded_frames_, recorded_frames), recorded_frames);
  return std::exchange(started_, true) ? static_cast<int32_t>(played - recorded) : 0;
}

}  // namespace vozerididozirar
