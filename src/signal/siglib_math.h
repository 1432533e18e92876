#pragma once

#include <bit>
#include <cstdint>

#include "signal/fixed_point.h"

namespace vozerididozirar {

/// The number of significant bits; 0 for 0.
constexpr int SigLib_SizeInBits(uint32_t value) { return 32 - std::countl_zero(value); }

/// The left shifts that normalise a value; 0 for 0.
constexpr int SigLib_Norm32(int32_t value) { return Norm32(value); }

// These three divide by the low 16 bits of the denominator and truncate towards zero. Division by zero gives the
// largest value of the result type.

constexpr uint32_t SigLib_DivU32ByU16(uint32_t numerator, uint32_t denominator) {
  const auto divisor = static_cast<uint16_t>(denominator);
  return divisor == 0 ? 0xFFFFFFFF : numerator / divisor;
}

constexpr int32_t SigLib_DivI32ByI16(int32_t numerator, int32_t denominator) {
  const int16_t divisor = Wrap16(denominator);
  if (divisor == 0) return kInt32Max;
  // The one quotient that does not fit would trap.
  return divisor == -1 ? SaturatingSub32(0, numerator) : numerator / divisor;
}

constexpr int16_t SigLib_DivI32ByI16ToI16(int32_t numerator, int32_t denominator) {
  return Wrap16(denominator) == 0 ? kInt16Max : Wrap16(SigLib_DivI32ByI16(numerator, denominator));
}

/// The quotient in Q31, for a numerator smaller in magnitude than the denominator.
int32_t SigLib_DivToQ31(int32_t numerator, int32_t denominator);

/// The quotient in Q31, by the normalised denominator high * 65536 + low * 2.
int32_t SigLib_DivByHiLow(int32_t numerator, int16_t high, int16_t low);

/// The square root by a power series, good to about 0.1%; 0 for a value that is not positive.
int32_t SigLib_Sqrt(int32_t value);

/// The exact square root, rounded down; 0 for a negative value.
int32_t SigLib_SqrtFloor(int32_t value);

/// sqrt(1 - x^2) of each element.
void SigLib_SqrtOneMinusSquare(const int16_t* x_q15, int length, int16_t* out_q15);

}  // namespace vozerididozirar
