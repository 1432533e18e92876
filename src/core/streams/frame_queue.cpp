#include "core/streams/frame_queue.h"

#include <utility>

namespace varadid {

void FrameQueue::Push(std::span<const int16_t> samples, QueuedFrame::Info info) {
  CCountedLockGuard guard(lock_);
  if (spares_.empty()) spares_.emplace_back();
  frames_.splice(frames_.end(), spares_, spares_.begin());
  frames_.back().info = info;
  frames_.back().samples.assign(samples.begin(), samples.end());
}

bool FrameQueue::Pop(QueuedFrame* frame) {
  // Enough for the usual bursts; the backlog of a stalled receiver is given back.
  constexpr size_t kMaxSpares = 8;
  CCountedLockGuard guard(lock_);
  if (frames_.empty()) return false;
  std::swap(*frame, frames_.front());
  spares_.splice(spares_.begin(), frames_, frames_.begin());
  if (spares_.size() > kMaxSpares) spares_.pop_back();
  return true;
}

void FrameQueue::Clear() {
  CCountedLockGuard guard(lock_);
  frames_.clear();
  spares_.clear();
}

bool FrameQueue::IsEmpty() {
  CCountedLockGuard guard(lock_);
  return frames_.empty();
}

}  // namespace varadid
