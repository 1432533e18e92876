#pragma once

#include <cstdint>

#include "signal/fixed_point.h"

namespace vozerididozirar {

/// A 31-bit value as two words, high * 65536 + low * 2, so that its products need 16-bit multiplications only.
struct HiLow {
  int16_t high = 0;
  int16_t low = 0;

  static constexpr HiLow Split(int32_t value) { return {Wrap16(value >> 16), Wrap16((value & 0xFFFF) >> 1)}; }
  constexpr int32_t Join() const { return high * 65536 + low * 2; }
};

/// The product divided by 2^32, without the term of the two low words.
constexpr int32_t HighProduct(HiLow a, HiLow b) {
  return a.high * b.high + ((a.high * b.low) >> 15) + ((a.low * b.high) >> 15);
}

}  // namespace vozerididozirar
