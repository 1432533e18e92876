/*
 * Checks the fixed-point helpers at the edges of their ranges during compilation, and the
 * logarithm and the constexpr maths against the standard library at run time.
 */
#include "signal/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>

#include "signal/constexpr_math.h"

namespace vozerididozirar {
namespace {

// In a constant expression an overflow does not compile, so these also show that there is none.
static_assert(SaturatingAdd16(30000, 30000) == kInt16Max && SaturatingSub16(-30000, 30000) == kInt16Min);
static_assert(SaturatingSub32(0, kInt32Min) == kInt32Max && SaturatingMul32(-70000, 70000) == kInt32Min);
// The full results are 2^31 + 1 and 2^32 + 65536, of which the low 32 bits remain.
static_assert(WrappingAdd32(kInt32Max, 1, 1) == kInt32Min + 1 && WrappingMul32(65536, 65537) == 65536);
static_assert(WrappingAbs32(kInt32Min) == kInt32Min && Magnitude32(kInt32Min) == 0x80000000);
// A negative count shifts the other way and rounds down, so -3 becomes -2.
static_assert(ShiftLeft(-3, 2) == -12 && ShiftLeft(-3, -1) == -2 && ShiftLeft(1, 32) == 0);
static_assert(ShiftRight(-5, 40) == -1 && ShiftRight(~0U, 32) == 0 && ShiftRight(1, kInt32Min) == 0);
static_assert(SaturatingShiftLeft32(1, 31) == kInt32Max && SaturatingShiftLeft32(kInt32Min, 99) == kInt32Min);
// Halves go up: -1.5 becomes -1.
static_assert(RoundingShiftRight(-3, 1) == -1 && RoundingShiftRight(kInt32Max, 1) == 1 << 30);
// The result is how far a value can shift left and keep its sign: 1 goes 30 places, -1 goes 31, to
// kInt32Min.
static_assert(Norm32(0) == 0 && Norm32(1) == 30 && Norm32(-1) == 31 && Norm32(kInt32Min) == 0);
static_assert(Norm16(0) == 0 && Norm16(1) == 14 && Norm16(kInt16Min) == 0 && NormU32(0) == 0 && NormU32(1) == 31);

TEST(FixedPoint, Log2Q8FollowsTheLogarithm) {
  // The 64-bit counter can pass UINT32_MAX and end the loop; a 32-bit one would wrap.
  for (uint64_t value = 1; value <= UINT32_MAX; value += value / 37 + 1) {
    EXPECT_NEAR(Log2Q8(static_cast<uint32_t>(value)), 256 * std::log2(value), 2) << value;
  }
}

TEST(ConstexprMath, AgreesWithTheStandardLibrary) {
  for (double x = -20; x < 20; x += 0.173) {
    EXPECT_NEAR(constexpr_math::Sin(x), std::sin(x), 1e-14);
    EXPECT_NEAR(constexpr_math::Cos(x), std::cos(x), 1e-14);
    // exp(20) is near 5e8, so only the relative error can be this small.
    EXPECT_NEAR(constexpr_math::Exp(x) / std::exp(x), 1, 1e-14);
    EXPECT_NEAR(constexpr_math::Log(std::exp(x)), x, 1e-14);
    EXPECT_NEAR(constexpr_math::Sqrt(x * x), std::abs(x), 1e-14);
  }
}

}  // namespace
}  // namespace vozerididozirar
