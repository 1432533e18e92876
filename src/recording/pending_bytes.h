#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "system/critical_section.h"

namespace varadid {

/// Bytes on their way from any thread to one worker. The lock is held only to copy or exchange memory, and memory is
/// kept for reuse, so that an audio thread neither waits for a disk nor allocates once the flow is steady.
class PendingBytes {
 public:
  PendingBytes() = default;
  explicit PendingBytes(size_t max_bytes) : max_bytes_(max_bytes) {}

  /// Drops what would exceed the maximum. Ignores null, and a length below 1.
  void Append(const void* bytes, int length) {
    if (!bytes || length <= 0) return;
    CCountedLockGuard guard(lock_);
    bytes_.append(static_cast<const char*>(bytes), std::min<size_t>(length, max_bytes_ - bytes_.size()));
  }

  size_t Size() const {
    CCountedLockGuard guard(lock_);
    return bytes_.size();
  }

  /// Replaces the content of `taken`, whose memory takes the next bytes.
  void TakeAll(std::string& taken) {
    taken.clear();
    CCountedLockGuard guard(lock_);
    bytes_.swap(taken);
  }

  /// Moves up to `count` of the oldest bytes to `destination`.
  void TakeFront(void* destination, size_t count) {
    CCountedLockGuard guard(lock_);
    bytes_.erase(0, bytes_.copy(static_cast<char*>(destination), count));
  }

  void Clear() {
    CCountedLockGuard guard(lock_);
    bytes_.clear();
  }

 private:
  const size_t max_bytes_ = std::numeric_limits<size_t>::max();
  mutable CCountedLock lock_;
  std::string bytes_;
};

}  // namespace varadid
