/*
 * Keeps bytes in a fixed ring described by a start and a size, so that a full and an empty ring
 * differ without a spare byte. Write appends behind the content and records it in snapshot_, Read
 * moves the start on, and SeekFromSnapshot can move it back. Methods call each other with lock_
 * held, so the lock must allow re-entry by its owner.
 */
#include "system/byte_ring_buffer.h"

#include <algorithm>

namespace varadid {

CByteRingBuffer::CByteRingBuffer(uint32_t capacity) : data_(capacity) {}

uint32_t CByteRingBuffer::Capacity() const {
  const CCountedLockGuard guard(lock_);
  return Size();
}

uint32_t CByteRingBuffer::FreeSpace() const {
  const CCountedLockGuard guard(lock_);
  return disabled_ ? 0 : Size() - content_.size;
}

uint32_t CByteRingBuffer::Readable() const {
  const CCountedLockGuard guard(lock_);
  return content_.size;
}

bool CByteRingBuffer::IsFull() const {
  const CCountedLockGuard guard(lock_);
  // A ring of capacity 0 does not count as full.
  return content_.size > 0 && content_.size == Size();
}

uint32_t CByteRingBuffer::Write(const void* source, uint32_t count) {
  const CCountedLockGuard guard(lock_);
  if (!source || count == 0 || count > FreeSpace()) return 0;
  const auto* bytes = static_cast<const uint8_t*>(source);
  // With capacity 10 and content {7, 2}, four bytes start at 9: one goes there and three go to the
  // front.
  const uint32_t end = Advance(content_.start, content_.size);
  const uint32_t before_wrap = std::min(count, Size() - end);
  std::copy_n(bytes, before_wrap, data_.data() + end);
  std::copy_n(bytes + before_wrap, count - before_wrap, data_.data());
  content_.size += count;
  snapshot_ = content_;
  return count;
}

bool CByteRingBuffer::Read(void* destination, uint32_t count, uint32_t* bytes_read) {
  const CCountedLockGuard guard(lock_);
  count = std::min(count, content_.size);
  if (auto* bytes = static_cast<uint8_t*>(destination)) {
    const uint32_t before_wrap = std::min(count, Size() - content_.start);
    std::copy_n(data_.data() + content_.start, before_wrap, bytes);
    std::copy_n(data_.data(), count - before_wrap, bytes + before_wrap);
  }
  // The bytes stay in data_ until a write covers them, which is what lets SeekFromSnapshot return
  // to them.
  content_ = {Advance(content_.start, count), content_.size - count};
  if (bytes_read) *bytes_read = count;
  return true;
}

bool CByteRingBuffer::ReadIfAvailable(void* destination, uint32_t count) {
  const CCountedLockGuard guard(lock_);
  return count <= content_.size && Read(destination, count);
}

void CByteRingBuffer::Reset() {
  const CCountedLockGuard guard(lock_);
  content_ = snapshot_ = {};
}

void CByteRingBuffer::Disable() {
  const CCountedLockGuard guard(lock_);
  disabled_ = true;
}

void CByteRingBuffer::Enable() {
  const CCountedLockGuard guard(lock_);
  disabled_ = false;
}

void CByteRingBuffer::Resize(uint32_t capacity) {
  const CCountedLockGuard guard(lock_);
  const uint32_t readable = content_.size;
  if (readable >= capacity) return;
  std::vector<uint8_t> data(capacity);
  // Must run before data_ is replaced, as Read works with the old size. It also straightens
  // wrapped content, which therefore starts at 0 afterwards.
  Read(data.data(), readable);
  data_ = std::move(data);
  content_ = snapshot_ = {0, readable};
}

void CByteRingBuffer::CopyFrom(const CByteRingBuffer& other) {
  // By address, so that two rings copying from each other cannot deadlock.
  const auto [first, second] = std::minmax({&lock_, &other.lock_}, std::less<>());
  const CCountedLockGuard first_guard(first);
  const CCountedLockGuard second_guard(second);
  // Compared only under both locks, since a Resize could change either size. Whether the ring is
  // disabled is not copied.
  if (other.Size() != Size()) return;
  data_ = other.data_;
  content_ = other.content_;
  snapshot_ = other.snapshot_;
}

uint32_t CByteRingBuffer::ReadSinceSnapshot() const {
  const CCountedLockGuard guard(lock_);
  // Capacity 10, snapshot start 7, start now 2: Advance(2, 3) gives 5 bytes read. Reading a full
  // ring empty gives 0.
  return Advance(content_.start, Size() - snapshot_.start);
}

void CByteRingBuffer::SeekFromSnapshot(uint32_t offset) {
  const CCountedLockGuard guard(lock_);
  // Since the last write the content can't have outgrown the snapshot, so the subtraction can't go
  // below zero. Capacity 10, snapshot {7, 6}, two bytes read: content is {9, 4}, and offset 1
  // makes it {8, 5}.
  if (offset < content_.size) content_ = {Advance(snapshot_.start, offset), snapshot_.size - offset};
}

// `count` is at most the capacity.
uint32_t CByteRingBuffer::Advance(uint32_t offset, uint32_t count) const {
  // Compares before adding, so the sum can't overflow. Capacity 10, offset 7: count 2 gives 9,
  // count 3 gives 0, count 5 gives 2.
  const uint32_t before_wrap = Size() - offset;
  return count < before_wrap ? offset + count : count - before_wrap;
}

}  // namespace varadid
