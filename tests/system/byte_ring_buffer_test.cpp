/*
 * Checks the byte ring buffer against a std::deque under random calls, then its snapshot seeking
 * and copying by a fixed sequence, then a writer and a reader on separate threads. The random test
 * uses a fixed seed, so a failing step can be repeated.
 */
#include "system/byte_ring_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>

#include "support/thread.h"

namespace varadid {
namespace {

std::string ReadUpTo(CByteRingBuffer& ring, uint32_t count) {
  std::string bytes(count, '\0');
  EXPECT_TRUE(ring.Read(bytes.data(), count, &count));
  return bytes.substr(0, count);
}

TEST(ByteRingBuffer, EqualsADequeUnderRandomOperations) {
  std::mt19937 random(1);
  uint32_t capacity = 0;
  CByteRingBuffer ring(capacity);
  std::deque<char> model;
  bool disabled = false;
  const auto take = [&](size_t count) {
    const auto end = model.begin() + std::min(count, model.size());
    const std::string bytes(model.begin(), end);
    model.erase(model.begin(), end);
    return bytes;
  };

  for (int step = 0; step < 50'000; ++step) {
    const uint32_t count = random() % 12;
    std::string bytes(count, '\0');
    const uint32_t choice = random() % 100;
    if (choice < 50) {
      std::generate(bytes.begin(), bytes.end(), std::ref(random));
      // A write takes the whole block or nothing, and a disabled ring refuses it but keeps its
      // contents readable.
      const bool fits = !disabled && model.size() + count <= capacity;
      ASSERT_EQ(ring.Write(bytes.data(), count), fits ? count : 0);
      if (fits) model.insert(model.end(), bytes.begin(), bytes.end());
    } else if (choice < 70) {
      ASSERT_EQ(ReadUpTo(ring, count), take(count));
    } else if (choice < 85) {
      const bool available = count <= model.size();
      ASSERT_EQ(ring.ReadIfAvailable(bytes.data(), count), available);
      // A refused read must leave the caller's bytes, still zeros here, as they were.
      ASSERT_EQ(bytes, available ? take(count) : std::string(count, '\0'));
    } else if (choice < 92) {
      ring.Read(nullptr, count);
      take(count);
    } else if (choice < 97) {
      disabled = count < 3;
      disabled ? ring.Disable() : ring.Enable();
    } else if (choice < 99) {
      ring.Resize(3 * count);
      // A resize is refused unless the new size exceeds the stored bytes: with 5 stored, 3 fails
      // and 6 succeeds.
      if (3 * count > model.size()) capacity = 3 * count;
    } else {
      ring.Reset();
      model.clear();
    }
    ASSERT_EQ(ring.Capacity(), capacity);
    ASSERT_EQ(ring.Readable(), model.size());
    ASSERT_EQ(ring.FreeSpace(), disabled ? 0 : capacity - model.size());
    ASSERT_EQ(ring.IsFull(), capacity > 0 && model.size() == capacity);
  }
}

TEST(ByteRingBuffer, SeeksFromWhereReadingStoodAtTheLastWrite) {
  CByteRingBuffer ring(10);
  ring.Write("012345", 6);
  ring.Read(nullptr, 6);
  ring.Write("abcdefghij", 10);
  EXPECT_EQ(ReadUpTo(ring, 5), "abcde");
  EXPECT_EQ(ring.ReadSinceSnapshot(), 5u);
  // Seeks count from the read position at the last write, here 'a', and not from each other: 5
  // leads to 'f', then 2 leads to 'c'.
  ring.SeekFromSnapshot(5);
  ring.SeekFromSnapshot(2);

  CByteRingBuffer copy(10);
  copy.CopyFrom(ring);
  EXPECT_EQ(ReadUpTo(ring, 10), "cdefghij");
  copy.SeekFromSnapshot(0);
  EXPECT_EQ(ReadUpTo(copy, 10), "abcdefghij");

  CByteRingBuffer other_size(11);
  other_size.Write("x", 1);
  other_size.CopyFrom(copy);
  EXPECT_EQ(ReadUpTo(other_size, 11), "x") << "rings of different sizes are not copied";
}

TEST(ByteRingBuffer, CarriesAStreamBetweenTwoThreads) {
  constexpr uint32_t kValues = 20'000;
  // 4001 is no multiple of four, so values come to straddle the wrap.
  CByteRingBuffer ring(4001);
  const test::Thread writer([&] {
    for (uint32_t value = 0; value < kValues; ++value) {
      while (ring.Write(&value, sizeof(value)) == 0) Sleep(1);
    }
  });
  uint32_t wrong = 0;
  for (uint32_t expected = 0, value = 0; expected < kValues; ++expected) {
    while (!ring.ReadIfAvailable(&value, sizeof(value))) Sleep(1);
    // Mismatches are counted, since leaving this loop early would let the ring fill and keep the
    // writer waiting.
    wrong += value != expected;
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace varadid
