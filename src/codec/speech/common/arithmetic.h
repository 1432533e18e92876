#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "signal/fixed_point.h"

/// The codec's fixed-point operators and its approximate division, root, logarithm and sigmoid. Their rounding is part
/// of the wire format. In an operator's name `w` is a 32-bit word, `b` its bottom half and `t` its top half; whatever
/// does not say `sat` wraps.
namespace varadid::speech {

using namespace vozerididozirar::fixed_point;

inline constexpr int32_t kOneQ8 = 1 << 8;
inline constexpr int32_t kOneQ14 = 1 << 14;
inline constexpr int32_t kOneQ15 = 1 << 15;
inline constexpr int32_t kOneQ16 = 1 << 16;
inline constexpr int32_t kOneQ24 = 1 << 24;

constexpr int32_t mulww(int32_t a, int32_t b) { return MulShiftRight32(a, b, 16); }
constexpr int32_t mulwb(int32_t a, int32_t b) { return mulww(a, Wrap16(b)); }
constexpr int32_t mulwt(int32_t a, int32_t b) { return mulww(a, b >> 16); }
constexpr int32_t mulbb(int32_t a, int32_t b) { return Wrap16(a) * Wrap16(b); }
constexpr int32_t smmul(int32_t a, int32_t b) { return MulShiftRight32(a, b, 32); }

constexpr int32_t mlaww(int32_t sum, int32_t a, int32_t b) { return WrappingAdd32(sum, mulww(a, b)); }
constexpr int32_t mlawb(int32_t sum, int32_t a, int32_t b) { return WrappingAdd32(sum, mulwb(a, b)); }
constexpr int32_t mlawt(int32_t sum, int32_t a, int32_t b) { return WrappingAdd32(sum, mulwt(a, b)); }
constexpr int32_t mlabb(int32_t sum, int32_t a, int32_t b) { return WrappingAdd32(sum, mulbb(a, b)); }

constexpr int32_t rshr(int32_t a, int shift) { return RoundingShiftRight(a, shift); }
constexpr int16_t sat16(int32_t a) { return Saturate16(a); }
constexpr int32_t addSat32(int32_t a, int32_t b) { return SaturatingAdd32(a, b); }
constexpr int32_t subSat32(int32_t a, int32_t b) { return SaturatingSub32(a, b); }

/// For terms that are not negative.
constexpr int32_t addPosSat32(int32_t a, int32_t b) {
  const int32_t sum = WrappingAdd32(a, b);
  return sum < 0 ? kInt32Max : sum;
}

/// Limits before it shifts (by 0 to 31), so the low bits of a saturated result are zero.
constexpr int32_t lshiftSat32(int32_t a, int shift) {
  return std::clamp(a, kInt32Min >> shift, kInt32Max >> shift) << shift;
}

/// Moves `value` towards `target` by a share below one half.
constexpr int32_t Approach(int32_t value, int32_t target, int32_t share_q16) {
  return mlawb(value, WrappingSub32(target, value), share_q16);
}

/// The generator of dither and noise.
constexpr int32_t NextRandom(int32_t seed) { return WrappingAdd32(WrappingMul32(seed, 196314165), 907633515); }

constexpr int SpeechCodec_Clz16(int32_t x) { return std::countl_zero(static_cast<uint16_t>(x)); }
constexpr int SpeechEnc_CountLeadingZeros32(int32_t x) { return std::countl_zero(static_cast<uint32_t>(x)); }
constexpr int clz(int32_t x) { return SpeechEnc_CountLeadingZeros32(x); }

/// The left shifts that bring the magnitude's top bit to bit 30.
constexpr int Headroom(int32_t x) { return std::max(clz(WrappingAbs32(x)) - 1, 0); }

/// The seven bits after the leading one.
constexpr int32_t MantissaQ7(int32_t x) { return std::rotr(static_cast<uint32_t>(x), 24 - clz(x)) & 127; }

/// 0 for x <= 0.
constexpr int32_t SpeechEnc_SqrtApprox(int32_t x) {
  constexpr int32_t kRootTwoQ15 = 46214;
  if (x <= 0) return 0;
  const int32_t root = (clz(x) & 1 ? kOneQ15 : kRootTwoQ15) >> (clz(x) >> 1);
  return mlawb(root, root, 213 * MantissaQ7(x));
}

/// log2(x) in Q7, for x > 0: a parabola within each octave.
constexpr int32_t SpeechCodec_Lin2Log(int32_t x) {
  const int32_t fraction = MantissaQ7(x);
  return fraction + ((fraction * (128 - fraction) * 179) >> 16) + (31 - clz(x)) * 128;
}

/// The inverse of SpeechCodec_Lin2Log.
constexpr int32_t SpeechCodec_Log2Lin(int32_t log_q7) {
  if (log_q7 < 0) return 0;
  if (log_q7 >= 31 * 128) return kInt32Max;
  const int32_t octave = 1 << (log_q7 >> 7);
  const int32_t fraction = log_q7 & 127;
  const int32_t curved = fraction + ((fraction * (128 - fraction) * -174) >> 16);
  return octave + (log_q7 < 16 * 128 ? (octave * curved) >> 7 : (octave >> 7) * curved);
}

/// 1 / (1 + e^-x), in six straight pieces on each side.
int32_t SpeechCodec_SigmoidQ15(int32_t x_q5);

/// About (a << q) / b, saturated. A divisor of 0 counts as 1.
int32_t SpeechEnc_DivideVarQ(int32_t a, int32_t b, int q);

/// About (1 << q) / b, saturated. A divisor of 0 counts as 1.
int32_t SpeechEnc_InverseVarQ(int32_t b, int q);

}  // namespace varadid::speech
