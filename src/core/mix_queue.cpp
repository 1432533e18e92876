/*
 * A ring of preallocated frames, in which oldest_ and size_ mark the stretch in use; the public
 * methods here move both under lock_.
 */
#include "core/mix_queue.h"

#include <utility>

namespace varadid {

using vozerididozirar::AudioFrame;

bool MixQueue::Push(const AudioFrame& frame, bool low_latency) {
  const CCountedLockGuard guard(lock_);
  if (size_ == kCapacity) DropOldest(1);
  // The slot after the newest frame: with oldest_ 50 and size_ 3 it is 53 % 51 = 2.
  ring_[(oldest_ + size_) % kCapacity].CopyFrom(frame);
  ++size_;
  return (low_latency || size_ >= ready_frames_) && !ready_.exchange(true);
}

bool MixQueue::Pop(AudioFrame& frame) {
  const CCountedLockGuard guard(lock_);
  if (size_ == 0) return false;
  const AudioFrame& oldest = ring_[oldest_];
  const bool usable = BlockOf(oldest).format == BlockOf(frame).format;
  if (usable) frame.CopyFrom(oldest);
  // Also drops a frame in the wrong format, which would otherwise block those behind it.
  DropOldest(1);
  return usable;
}

size_t MixQueue::Trim(size_t limit, size_t keep) {
  const CCountedLockGuard guard(lock_);
  const size_t held = size_;
  // Needs keep <= limit, or the unsigned difference could wrap.
  if (held > limit) DropOldest(held - keep);
  return held;
}

size_t MixQueue::Clear() {
  const CCountedLockGuard guard(lock_);
  ready_ = false;
  return std::exchange(size_, 0);
}

void MixQueue::DropOldest(size_t count) {
  oldest_ = (oldest_ + count) % kCapacity;
  size_ -= count;
}

}  // namespace varadid
