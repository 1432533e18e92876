#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

#include "signal/constexpr_math.h"

/// Integer arithmetic that is defined for every argument and says by its name what happens on overflow. Qn stands for
/// a value times 2^n. Code outside the real-time layer may write `using namespace vozerididozirar::fixed_point`.
namespace vozerididozirar {
inline namespace fixed_point {

inline constexpr int16_t kInt16Min = std::numeric_limits<int16_t>::min();
inline constexpr int16_t kInt16Max = std::numeric_limits<int16_t>::max();
inline constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

/// The nearest value that fits 16 bits.
template <std::signed_integral T>
constexpr int16_t Saturate16(T value) {
  return static_cast<int16_t>(std::clamp<T>(value, kInt16Min, kInt16Max));
}

/// The nearest value that fits 32 bits.
constexpr int32_t Saturate32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, kInt32Min, kInt32Max));
}

/// The low 16 bits, as a signed value.
constexpr int16_t Wrap16(std::integral auto value) { return static_cast<int16_t>(value); }

/// The low 32 bits, as a signed value.
constexpr int32_t Wrap32(std::integral auto value) { return static_cast<int32_t>(value); }

constexpr int16_t SaturatingAdd16(int16_t a, int16_t b) { return Saturate16(a + b); }
constexpr int16_t SaturatingSub16(int16_t a, int16_t b) { return Saturate16(a - b); }
constexpr int32_t SaturatingAdd32(int32_t a, int32_t b) { return Saturate32(int64_t{a} + b); }
constexpr int32_t SaturatingSub32(int32_t a, int32_t b) { return Saturate32(int64_t{a} - b); }
constexpr int32_t SaturatingMul32(int32_t a, int32_t b) { return Saturate32(int64_t{a} * b); }

/// The sum of any number of terms, modulo 2^32.
constexpr int32_t WrappingAdd32(std::integral auto... terms) { return Wrap32((static_cast<uint32_t>(terms) + ...)); }

constexpr int32_t WrappingSub32(int32_t a, int32_t b) {
  return Wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t WrappingMul32(int32_t a, int32_t b) {
  return Wrap32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

/// The most negative value stays as it is.
constexpr int32_t WrappingNeg32(int32_t value) { return WrappingSub32(0, value); }

/// The most negative value stays as it is.
constexpr int32_t WrappingAbs32(int32_t value) { return value < 0 ? WrappingNeg32(value) : value; }

/// The exact absolute value, 2^31 included.
constexpr uint32_t Magnitude32(int32_t value) { return static_cast<uint32_t>(WrappingAbs32(value)); }

/// (a * b) >> shift with an exact product, for a shift of 0 to 63; the result wraps.
constexpr int32_t MulShiftRight32(int32_t a, int32_t b, int shift) { return Wrap32((int64_t{a} * b) >> shift); }

/// Shifts left, or right for a negative count. Any count is allowed; bits that leave the word are lost. As with the
/// operator, a 16-bit value is widened to 32 bits first, and a right shift of a signed value is arithmetic.
template <std::integral T>
constexpr auto ShiftLeft(T value, int count) -> decltype(+value) {
  using Word = decltype(+value);
  constexpr int kBits = 8 * sizeof(Word);
  const Word word = value;
  if (count >= 0) return count < kBits ? word << count : 0;
  return count > -kBits ? word >> -count : word >> (kBits - 1) >> 1;
}

/// Shifts right, or left for a negative count; see ShiftLeft.
constexpr auto ShiftRight(std::integral auto value, int count) { return ShiftLeft(value, -std::max(count, -64)); }

/// ShiftLeft that stops at the ends of the 32-bit range.
constexpr int32_t SaturatingShiftLeft32(int32_t value, int count) {
  return Saturate32(ShiftLeft(int64_t{value}, std::min(count, 32)));
}

/// Divides by 2^count (count >= 1) and rounds halves upwards, without overflow.
constexpr auto RoundingShiftRight(std::integral auto value, int count) {
  const auto halves = value >> (count - 1);
  return (halves >> 1) + (halves & 1);
}

/// The left shifts that bring the top set bit to bit 31; 0 for 0.
constexpr int NormU32(uint32_t value) { return value == 0 ? 0 : std::countl_zero(value); }

/// The left shifts that a value takes without overflow (its redundant sign bits); 0 for 0.
constexpr int Norm32(int32_t value) {
  return value == 0 ? 0 : std::countl_zero(static_cast<uint32_t>(value < 0 ? ~value : value)) - 1;
}

/// Norm32 for a 16-bit word.
constexpr int Norm16(int16_t value) { return value == 0 ? 0 : Norm32(value) - 16; }

/// Entry k is log2(1 + k / 256) in Q8.
inline constexpr auto kLogFrac = [] {
  std::array<int16_t, 256> table{};
  for (int k = 0; k < 256; ++k) table[k] = Wrap16(constexpr_math::Round(256 * constexpr_math::Log2(1 + k / 256.0)));
  return table;
}();

/// log2(value) in Q8, for a value above 0.
constexpr int32_t Log2Q8(uint32_t value) {
  const int zeros = NormU32(value);
  return ((31 - zeros) << 8) + kLogFrac[((value << zeros) & 0x7FFFFFFF) >> 23];
}

}  // namespace fixed_point
}  // namespace vozerididozirar
