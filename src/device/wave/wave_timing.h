// The arithmetic of the Wave device: how much to queue, and what a card's position counter says.
#pragma once

#include <cstdint>
#include <optional>

#include "device/device_trace.h"

namespace vozerididozirar {

/// Whether a position counter has gone round, rather than jittered backwards.
bool HasWrapped(uint32_t previous, uint32_t position);
/// Where a counter of 16 to 31 bits went round, judged by its last value before. Nothing for any other width.
std::optional<uint32_t> NarrowCounterPeriod(uint32_t previous);

/// How much audio is kept queued at the card. It rises at once after an underrun, and creeps down while all is well.
class PlayoutThreshold {
 public:
  explicit PlayoutThreshold(DeviceTrace trace) : trace_(trace) {}

  /// For a new stream.
  void Reset();
  /// Takes one pass's queue length. True when a block must be written.
  bool Update(int32_t remaining_ms, std::optional<int32_t> fixed_ms);
  /// The card's position cannot be trusted, so the queue is measured coarsely and needs this much, ceiling or not.
  void PinMinimum(int32_t minimum_ms);

  int32_t threshold_ms() const { return threshold_ms_; }
  int32_t minimum_ms() const { return minimum_ms_; }
  /// The time until the next pass is due.
  uint32_t check_interval_ms() const { return check_interval_ms_; }

 private:
  static constexpr int32_t kInitialThresholdMs = 80;

  void OnEmpty();
  void OnLow();

  const DeviceTrace trace_;
  int32_t threshold_ms_ = kInitialThresholdMs;
  int32_t minimum_ms_ = 20;
  uint32_t check_interval_ms_ = 10;
  int32_t passes_ = 0;  // Since the last rise, with a head start for some.
  int32_t underruns_in_a_row_ = 0;
  bool intro_ = false;
  bool minimum_pinned_ = false;
};

/// Notices a play position that falls behind the system's clock.
class PositionWatch {
 public:
  /// True when the position has proved slow.
  bool Update(uint32_t played_frames, int32_t queued_ms, uint32_t now_ms);
  /// The next position cannot be compared with the last.
  void SkipStep() { previous_offset_ms_ = 0; }

 private:
  int64_t accumulator_ = 0;
  int32_t previous_offset_ms_ = 0;
  int32_t hold_ = 20;
  uint32_t last_time_ms_ = 0;
};

/// By how many frames the output has advanced more than the input since the last call; 0 the first time.
class ClockDrift {
 public:
  int32_t Update(uint32_t played_frames, uint32_t recorded_frames);

 private:
  bool started_ = false;
  uint32_t played_frames_ = 0;
  uint32_t recorded_frames_ = 0;
};

}  // namespace vozerididozirar
