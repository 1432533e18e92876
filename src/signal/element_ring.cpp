/*
 * Stores equally sized elements in one zeroed block and tracks them with a read position, a write
 * position and a lap flag. The fill level is always derived from these three, and both reads and
 * writes are cut to it before any bytes move. Reading ends in RingBuffer_MoveReadPos(), the one
 * place where the read position wraps. Wraps are lazy: a position stays at the capacity until the
 * next element beyond it is needed.
 */
#include "signal/element_ring.h"

#include <algorithm>
#include <limits>
#include <new>
#include <span>

namespace vozerididozirar {

/// A position may equal the capacity: it then stands for 0 with its wrap still to come.
struct ElementRing {
  size_t read_position = 0;
  size_t write_position = 0;
  size_t capacity = 0;
  size_t element_bytes = 0;
  // Tells a full ring from an empty one when the positions are equal: with capacity 8 and both at
  // 3, false means 0 readable elements and true means 8.
  bool writer_is_a_lap_ahead = false;
  std::unique_ptr<std::byte[]> data;

  std::span<std::byte> Bytes(size_t position, size_t count) const {
    return {data.get() + position * element_bytes, count * element_bytes};
  }
};

namespace {

/// Where the next elements lie; `second` is empty unless they wrap.
struct ReadRegions {
  size_t count;
  std::span<std::byte> first;
  std::span<std::byte> second;
};

ReadRegions RingBuffer_ReadRegions(const ElementRing* ring, size_t count) {
  count = std::min(count, RingBuffer_AvailableRead(ring));
  // With the read position at the capacity this is 0, so `first` is empty and `second` starts at
  // the front of the storage.
  const size_t before_end = std::min(count, ring->capacity - ring->read_position);
  return {count, ring->Bytes(ring->read_position, before_end), ring->Bytes(0, count - before_end)};
}

}  // namespace

ElementRing* RingBuffer_Create(size_t capacity, size_t element_bytes) {
  // Moves are signed 32-bit counts.
  constexpr size_t kMaxBytes = std::numeric_limits<int32_t>::max();
  // Dividing avoids an overflow in capacity * element_bytes. The limit also makes the casts to int
  // in RingBuffer_MoveReadPos() lossless.
  if (capacity == 0 || element_bytes == 0 || capacity > kMaxBytes / element_bytes) return nullptr;
  std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[capacity * element_bytes]());
  if (!data) return nullptr;
  // If this allocation fails, `data` has not been moved from and frees the storage on return.
  return new (std::nothrow) ElementRing{.capacity = capacity, .element_bytes = element_bytes, .data = std::move(data)};
}

void RingBuffer_Init(ElementRing* ring) {
  if (ring == nullptr) return;
  ring->read_position = 0;
  ring->write_position = 0;
  ring->writer_is_a_lap_ahead = false;
  std::ranges::fill(ring->Bytes(0, ring->capacity), std::byte{0});
}

void RingBuffer_Free(ElementRing* ring) { delete ring; }

size_t RingBuffer_Read(ElementRing* ring, void** data, void* destination, size_t count) {
  if (ring == nullptr || destination == nullptr) return 0;
  const ReadRegions regions = RingBuffer_ReadRegions(ring, count);
  if (data != nullptr && regions.second.empty()) {
    *data = regions.first.data();
  } else {
    // The inner copy returns the end of its output, where the wrapped part continues.
    std::ranges::copy(regions.second, std::ranges::copy(regions.first, static_cast<std::byte*>(destination)).out);
    if (data != nullptr) *data = destination;
  }
  // The count is already limited to what is readable, so the move is complete. It leaves the
  // storage untouched, so a pointer in `*data` still finds its elements.
  RingBuffer_MoveReadPos(ring, static_cast<int>(regions.count));
  return regions.count;
}

size_t RingBuffer_Write(ElementRing* ring, const void* source, size_t count) {
  if (ring == nullptr || source == nullptr) return 0;
  const auto* next = static_cast<const std::byte*>(source);
  const auto append = [&](size_t elements) {
    const auto room = ring->Bytes(ring->write_position, elements);
    std::copy_n(next, room.size(), room.begin());
    next += room.size();
    ring->write_position += elements;
  };

  count = std::min(count, RingBuffer_AvailableWrite(ring));
  const size_t before_end = std::min(count, ring->capacity - ring->write_position);
  append(before_end);
  // If the elements just reach the end, the position stays at the capacity and the next write
  // wraps. The flag cannot be set already, since a writer that is a lap ahead has no room beyond
  // the read position.
  if (count > before_end) {
    ring->write_position = 0;
    ring->writer_is_a_lap_ahead = true;
    append(count - before_end);
  }
  return count;
}

int RingBuffer_MoveReadPos(ElementRing* ring, int count) {
  if (ring == nullptr) return 0;
  // Backwards, the whole free space counts as old elements. In a new ring these are zeros.
  count = std::clamp(count, -static_cast<int>(RingBuffer_AvailableWrite(ring)),
                     static_cast<int>(RingBuffer_AvailableRead(ring)));
  const auto capacity = static_cast<int64_t>(ring->capacity);
  int64_t position = static_cast<int64_t>(ring->read_position) + count;
  // With capacity 8, reading 4 from position 6 gives 10, hence 2 on the writer's lap. Moving back
  // 4 from 2 gives -2, hence 6, with the writer a lap ahead.
  if (position > capacity) {
    position -= capacity;
    ring->writer_is_a_lap_ahead = false;
  } else if (position < 0) {
    position += capacity;
    ring->writer_is_a_lap_ahead = true;
  }
  ring->read_position = static_cast<size_t>(position);
  return count;
}

size_t RingBuffer_AvailableRead(const ElementRing* ring) {
  if (ring == nullptr) return 0;
  return ring->write_position + (ring->writer_is_a_lap_ahead ? ring->capacity : 0) - ring->read_position;
}

size_t RingBuffer_AvailableWrite(const ElementRing* ring) {
  return ring == nullptr ? 0 : ring->capacity - RingBuffer_AvailableRead(ring);
}

}  // namespace vozerididozirar
