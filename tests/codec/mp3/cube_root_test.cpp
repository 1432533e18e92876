// The cube root behind requantisation, held to the bit to its definition: a table of rounded roots of 0..512 in Q27,
// interpolated above that and scaled by a third of an octave per further bit.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "codec/mp3/requantize.h"

namespace test {
namespace {

/// a³ for a below 2^32, as a 128-bit number {high, low}.
std::pair<uint64_t, uint64_t> Cube(uint64_t a) {
  const uint64_t square = a * a;
  const uint64_t high_part = (square >> 32) * a, low_part = (square & 0xFFFFFFFF) * a;
  const uint64_t low = low_part + (high_part << 32);
  return {(high_part >> 32) + (low < low_part), low};
}

/// The largest n whose cube does not exceed `high` · 2^64.
uint64_t FloorCubeRoot(uint64_t high) {
  uint64_t n = 0;
  for (uint64_t bit = uint64_t{1} << 31; bit > 0; bit >>= 1) {
    if (Cube(n | bit) <= std::pair{high, uint64_t{0}}) n |= bit;
  }
  return n;
}

/// i^(1/3) · 2^27 rounded to the nearest integer: the n with (2n - 1)³ <= 8i · 2^81 < (2n + 1)³.
int64_t RootQ27(int64_t i) {
  const uint64_t twice = FloorCubeRoot(static_cast<uint64_t>(i) << 20);  // ⌊cbrt(i · 2^84)⌋ = ⌊2 · root⌋.
  return static_cast<int64_t>((twice + 1) / 2);
}

int32_t Pow43Root(int32_t x) {
  if (x <= 512) return static_cast<int32_t>(RootQ27(x) >> 1);
  if (x > 32767) return std::numeric_limits<int32_t>::max();
  const int m = std::bit_width(static_cast<uint32_t>(x)) - 9;
  const int32_t j = x >> m;
  const int64_t c = RootQ27(j) + (x & ((1 << m) - 1)) * ((RootQ27(j + 1) - RootQ27(j)) >> m);
  // 2^(m/3) · 2^29 rounded down, or the largest int32 in place of 4.0.
  const int64_t f =
      m == 6 ? std::numeric_limits<int32_t>::max() : static_cast<int64_t>(FloorCubeRoot(uint64_t{1} << (m + 87 - 64)));
  return static_cast<int32_t>(c * f >> 30);
}

TEST(Mp3CubeRoot, FollowsItsTableAndInterpolationToTheBit) {
  ASSERT_EQ(RootQ27(1), 1 << 27);
  ASSERT_EQ(RootQ27(512), 1 << 30);
  int mismatches = 0;
  for (int32_t x = 0; x <= 40000; ++x) {
    const int32_t root = varadid::mp3::Mp3Dec_Pow43Root(x);
    if (root != Pow43Root(x) && ++mismatches <= 5) ADD_FAILURE() << x << ": " << root << ", not " << Pow43Root(x);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace test
