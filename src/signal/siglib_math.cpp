#include "signal/siglib_math.h"

#include <cmath>

#include "signal/hi_low.h"

namespace vozerididozirar {
namespace {

/// sqrt(1 + x) = 1 + x/2 - x^2/8 + x^3/16 - 5x^4/128 + 7x^5/256 for an argument of 0.5 to 1, written in h = x/2.
int32_t SqrtSeriesQ31(int32_t argument_q31) {
  constexpr int32_t kHalf = 0x40000000;
  constexpr int32_t kRounding = 0x8000;
  const int32_t half_argument = argument_q31 / 2;
  const int32_t h_q15 = (half_argument - kHalf) >> 16;
  const int32_t h2_q31 = h_q15 * h_q15 * 2;
  const int32_t minus_h2_q15 = -h2_q31 >> 16;
  const int32_t h4_q15 = (minus_h2_q15 * minus_h2_q15 * 2) >> 16;
  const int32_t h5_q15 = (h_q15 * h4_q15 * 2) >> 16;
  return WrappingAdd32(half_argument, kHalf, kRounding, -h2_q31 >> 1, h_q15 * (h2_q31 >> 16), -40960 * h4_q15,
                       57344 * h5_q15);
}

}  // namespace

int32_t SigLib_DivToQ31(int32_t numerator, int32_t denominator) {
  if (numerator == 0) return 0;
  const uint64_t dividend = uint64_t{Magnitude32(numerator)} << 31;
  const uint32_t divisor = Magnitude32(denominator);
  const int32_t quotient = Magnitude32(numerator) < divisor ? Wrap32(dividend / divisor) : kInt32Max;
  return (numerator < 0) != (denominator < 0) ? -quotient : quotient;
}

int32_t SigLib_DivByHiLow(int32_t numerator, int16_t high, int16_t low) {
  // One Newton step, r = guess * (2 - denominator * guess), doubles the precision of a 16-bit reciprocal.
  const HiLow guess_q14{SigLib_DivI32ByI16ToI16(0x1FFFFFFF, high), 0};
  const int32_t correction_q30 = WrappingSub32(kInt32Max, ShiftLeft(HighProduct({high, low}, guess_q14), 1));
  const int32_t reciprocal_q29 = ShiftLeft(HighProduct(HiLow::Split(correction_q30), guess_q14), 1);
  return SaturatingShiftLeft32(HighProduct(HiLow::Split(numerator), HiLow::Split(reciprocal_q29)), 3);
}

int32_t SigLib_Sqrt(int32_t value) {
  if (value <= 0) return 0;
  const int shift = SigLib_Norm32(value);
  const int32_t rounded_q31 = SaturatingAdd32(value << shift, 0x8000) & ~0xFFFF;
  int32_t root = SqrtSeriesQ31(rounded_q31) >> 16;
  if (shift % 2 == 0) {
    // Q31 has an odd exponent, so an even shift leaves a factor of sqrt(2) over.
    constexpr int32_t kSqrt2Q15 = 46340;
    root = ((root * kSqrt2Q15 + 0x8000) >> 15) & 0xFFFE;
  }
  return (root & 0xFFFF) >> (shift / 2);
}

int32_t SigLib_SqrtFloor(int32_t value) {
  // Exact: no root of a 32-bit value is so close under a whole number that a double rounds up to it.
  return value <= 0 ? 0 : static_cast<int32_t>(std::sqrt(static_cast<double>(value)));
}

void SigLib_SqrtOneMinusSquare(const int16_t* x_q15, int length, int16_t* out_q15) {
  constexpr int32_t kOneQ30 = (1 << 30) - 1;
  for (int i = 0; i < length; ++i) out_q15[i] = Wrap16(SigLib_Sqrt(kOneQ30 - x_q15[i] * x_q15[i]));
}

}  // namespace vozerididozirar
