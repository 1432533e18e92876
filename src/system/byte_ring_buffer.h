#pragma once

#include <cstdint>
#include <vector>

#include "system/critical_section.h"

namespace varadid {

/// A ring of bytes with its own lock, for one writing and one reading thread. Only construction and Resize allocate.
class CByteRingBuffer {
 public:
  explicit CByteRingBuffer(uint32_t capacity);

  uint32_t Capacity() const;
  /// 0 while disabled.
  uint32_t FreeSpace() const;
  uint32_t Readable() const;
  bool IsFull() const;

  /// All or nothing: returns `count`, or 0 when the bytes do not fit.
  uint32_t Write(const void* source, uint32_t count);
  /// Takes up to `count` bytes; a null `destination` discards them. Always true.
  bool Read(void* destination, uint32_t count, uint32_t* bytes_read = nullptr);
  /// Takes exactly `count` bytes, or nothing and returns false.
  bool ReadIfAvailable(void* destination, uint32_t count);

  /// Empties the ring.
  void Reset();
  /// A disabled ring refuses writes; what it holds can still be read.
  void Disable();
  void Enable();
  /// Keeps the content. Does nothing unless `capacity` is larger than the content.
  void Resize(uint32_t capacity);
  /// Takes over the content and positions of a ring of the same capacity; does nothing for any other.
  void CopyFrom(const CByteRingBuffer& other);

  /// The bytes read since the last write, modulo the capacity.
  uint32_t ReadSinceSnapshot() const;
  /// Reads on from `offset` bytes past where reading stood at the last write. Ignored unless `offset` < Readable().
  void SeekFromSnapshot(uint32_t offset);

 private:
  struct Span {
    uint32_t start = 0;
    uint32_t size = 0;
  };

  uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t Advance(uint32_t offset, uint32_t count) const;

  mutable CCountedLock lock_;
  bool disabled_ = false;
  std::vector<uint8_t> data_;
  Span content_;
  Span snapshot_;  // The content right after the last write.
};

}  // namespace varadid
