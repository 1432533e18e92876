/*
 * Checks the RingBuffer_ functions against a simple model and then in fixed cases. The model is a
 * long tape with a read and a write index: each random step runs one operation on both, and the
 * ring must report the counts and samples that the indices predict. The fixed cases cover
 * wrapping, starting afresh and refused arguments.
 */
#include "signal/element_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/signals.h"

namespace vozerididozirar {
namespace {

TEST(ElementRing, BehavesLikeAWindowOnAnEndlessTape) {
  constexpr int kCapacity = 5;
  const ScopedElementRing ring(RingBuffer_Create(kCapacity, sizeof(int16_t)));
  const test::Pcm tape = test::Concat(test::Pcm(kCapacity), test::Counter(30000));  // A fresh ring rewinds into zeros.
  // Starting one capacity in keeps read from going below 0, since a rewind reaches at most
  // kCapacity behind written.
  int read = kCapacity;
  int written = kCapacity;
  test::Random random;
  for (int step = 0; step < 4000; ++step) {
    const int readable = written - read;
    ASSERT_EQ(RingBuffer_AvailableRead(ring.get()), size_t(readable));
    ASSERT_EQ(RingBuffer_AvailableWrite(ring.get()), size_t(kCapacity - readable));
    const int count = random.Between(0, kCapacity + 1);
    const int action = random.Between(0, 4);
    if (action < 2) {
      const int expected = std::min(count, kCapacity - readable);
      ASSERT_EQ(RingBuffer_Write(ring.get(), &tape[written], count), size_t(expected));
      written += expected;
    } else if (action < 4) {
      const int expected = std::min(count, readable);
      int16_t copy[kCapacity];
      void* data = copy;
      // Given a data pointer, the ring may point it into its own storage; given none, it must fill
      // copy. Because data starts out as copy, the comparison below serves both.
      ASSERT_EQ(RingBuffer_Read(ring.get(), action == 2 ? &data : nullptr, copy, count), size_t(expected));
      ASSERT_TRUE(std::equal(&tape[read], &tape[read + expected], static_cast<int16_t*>(data))) << step;
      read += expected;
    } else {
      const int move = random.Between(-kCapacity - 1, kCapacity + 1);
      // With 2 of 5 elements readable the move is held to -3..2: back over the free space, forward
      // over the unread elements.
      const int expected = std::clamp(move, readable - kCapacity, readable);
      ASSERT_EQ(RingBuffer_MoveReadPos(ring.get(), move), expected);
      read += expected;
    }
  }
}

TEST(ElementRing, CopiesOnlyWhatWrapsAndInitForgetsAll) {
  const ScopedElementRing ring(RingBuffer_Create(4, 1));
  char copy[4] = {};
  void* data = nullptr;
  RingBuffer_Write(ring.get(), "abc", 3);
  RingBuffer_Read(ring.get(), &data, copy, 3);
  EXPECT_STREQ(copy, "");
  // Writing starts at position 3 of 4, so this wraps and Read has to join the two pieces in copy.
  RingBuffer_Write(ring.get(), "def", 3);
  RingBuffer_Read(ring.get(), &data, copy, 3);
  EXPECT_EQ(data, copy);
  EXPECT_STREQ(copy, "def");

  RingBuffer_Init(ring.get());
  EXPECT_EQ(RingBuffer_MoveReadPos(ring.get(), -10), -4);
  EXPECT_EQ(RingBuffer_Read(ring.get(), nullptr, copy, 4), 4U);
  EXPECT_EQ(std::count(copy, copy + 4, 0), 4);
}

TEST(ElementRing, RefusesImpossibleSizesAndNulls) {
  EXPECT_EQ(RingBuffer_Create(0, 1), nullptr);
  EXPECT_EQ(RingBuffer_Create(1, 0), nullptr);
  // Twice this count wraps round to 2 in size_t, so an unchecked product would look like a tiny
  // buffer.
  EXPECT_EQ(RingBuffer_Create(SIZE_MAX / 2 + 2, 2), nullptr);
  char byte = 0;
  EXPECT_EQ(RingBuffer_Write(nullptr, &byte, 1), 0U);
  EXPECT_EQ(RingBuffer_Read(nullptr, nullptr, &byte, 1), 0U);
  EXPECT_EQ(RingBuffer_MoveReadPos(nullptr, 1), 0);
  EXPECT_EQ(RingBuffer_AvailableRead(nullptr), 0U);
  EXPECT_EQ(RingBuffer_AvailableWrite(nullptr), 0U);
  RingBuffer_Init(nullptr);

  const ScopedElementRing ring(RingBuffer_Create(4, 1));
  EXPECT_EQ(RingBuffer_Write(ring.get(), nullptr, 1), 0U);
  EXPECT_EQ(RingBuffer_AvailableRead(ring.get()), 0U);
  EXPECT_EQ(RingBuffer_AvailableWrite(ring.get()), 4U);
}

}  // namespace
}  // namespace vozerididozirar
