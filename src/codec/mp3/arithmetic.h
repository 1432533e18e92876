#pragma once

#include <array>
#include <cstdint>

#include "signal/constexpr_math.h"
#include "signal/fixed_point.h"

/// A sound stream stays far inside the 32-bit range. A damaged one may wrap, and then decodes to noise.
namespace varadid::mp3 {

namespace math = vozerididozirar::constexpr_math;
using namespace vozerididozirar::fixed_point;

constexpr int32_t Add(int32_t a, int32_t b) { return WrappingAdd32(a, b); }
constexpr int32_t Sub(int32_t a, int32_t b) { return WrappingSub32(a, b); }
constexpr int32_t MulQ31(int32_t value, int32_t factor_q31) { return MulShiftRight32(value, factor_q31, 31); }

/// For tables. 1.0 in Q31 becomes the largest value.
constexpr int32_t ToFixed(double value, int fraction_bits) {
  return Saturate32(math::Round(value * static_cast<double>(int64_t{1} << fraction_bits)));
}

template <int kSize>
constexpr auto MakeTable(auto entry_at) {
  std::array<decltype(entry_at(0)), kSize> table{};
  for (int i = 0; i < kSize; ++i) table[i] = entry_at(i);
  return table;
}

}  // namespace varadid::mp3
