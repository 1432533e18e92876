#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "core/pcm_block.h"
#include "signal/audio_frame.h"
#include "system/critical_section.h"

namespace varadid {

/// Frames of one source that wait to be mixed into another. Any thread may call; only the constructor allocates.
class MixQueue {
 public:
  /// The queue is ready once it has held `ready_frames`: a cushion that rides out a bursty source.
  explicit MixQueue(size_t ready_frames) : ready_frames_(ready_frames) {}

  /// Drops the oldest frame of a full queue. With `low_latency` no cushion is gathered.
  /// True when this push made the queue ready.
  bool Push(const vozerididozirar::AudioFrame& frame, bool low_latency);

  /// Takes the oldest frame. False, with `frame` untouched, when the queue is empty or that frame was queued in a
  /// format other than `frame`'s.
  bool Pop(vozerididozirar::AudioFrame& frame);

  /// Cuts a queue of more than `limit` frames back to the newest `keep`. Returns how many it held before.
  size_t Trim(size_t limit, size_t keep);

  /// Empties the queue, which has to become ready again. Returns how many frames it held.
  size_t Clear();

  /// Stays true when the queue runs dry.
  bool IsReady() const { return ready_; }

 private:
  static constexpr size_t kCapacity = 51;

  void DropOldest(size_t count);

  const size_t ready_frames_;
  std::atomic<bool> ready_ = false;

  CCountedLock lock_;
  std::vector<vozerididozirar::AudioFrame> ring_{kCapacity};
  size_t oldest_ = 0;
  size_t size_ = 0;
};

}  // namespace varadid
