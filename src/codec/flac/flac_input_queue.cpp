/*
 * Buffers bytes in one vector with two marks, keeping position_ <= seen_ <= size. Push() appends,
 * Read() advances the marks, Rewind() returns position_ to the front, and the Release methods drop
 * bytes there.
 */
#include "codec/flac/flac_input_queue.h"

#include <algorithm>

namespace varadid {
namespace {

// The largest frame of 16-bit stereo, stored verbatim, has a little over 256 KiB.
constexpr size_t kMaxKeptBytes = size_t{320} * 1024;
constexpr uint8_t kSyncFirstByte = 0xFF;

}  // namespace

bool FlacInputQueue::Push(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxUnseenBytes - (bytes_.size() - seen_)) return false;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

size_t FlacInputQueue::Read(std::span<uint8_t> buffer) {
  const size_t count = std::min(buffer.size(), bytes_.size() - position_);
  std::ranges::copy(std::span(bytes_).subspan(position_, count), buffer.begin());
  position_ += count;
  seen_ = std::max(seen_, position_);
  return count;
}

void FlacInputQueue::Release(size_t count) {
  count = std::min(count, seen_);
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(count));
  // Stops at zero: releasing 10 bytes at position 4 gives 0.
  position_ -= std::min(count, position_);
  seen_ -= count;
}

void FlacInputQueue::ReleaseSeen() { Release(seen_); }

void FlacInputQueue::ReleaseSearched() {
  // A final 0xFF may begin a sync code, so it waits for the next byte.
  Release(seen_ > 0 && bytes_[seen_ - 1] == kSyncFirstByte ? seen_ - 1 : seen_);
}

void FlacInputQueue::Rewind() {
  if (seen_ > kMaxKeptBytes) ReleaseSeen();
  position_ = 0;
}

}  // namespace varadid
