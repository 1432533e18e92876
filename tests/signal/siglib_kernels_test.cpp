/*
 * Checks the basic vector, division, square root and random number routines, together with the
 * one-time setup of the kernel table. Small literal cases pin down rounding, wrapping, saturation
 * and the answers to empty or invalid input. For divisions, roots and scaled sums, wide-integer or
 * floating-point models recompute the result over many values, bit for bit where the arithmetic is
 * fixed and within a tolerance against the exact value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <utility>
#include <vector>

#include "signal/siglib.h"
#include "support/measures.h"
#include "support/thread.h"

namespace vozerididozirar {
namespace {

using testing::ElementsAre;

TEST(SigLibInit, RacingCallersAllSeeTheTableAndSetUpRunsOnce) {
  const auto use_table = [] {
    const int16_t values[] = {3, -9};
    EXPECT_EQ(SigLib_Kernels().maxAbsInt16(values, 2), 9);
  };
  { const test::Thread first(use_table), second(use_table), third(use_table); }
  // The calls above have already set the table up, so this callback must be skipped.
  SigLib_RunOnce([] { FAIL() << "set up a second time"; });
}

TEST(SigLibVector, ExtremesTakeTheFirstAndHandleTheMostNegativeValue) {
  const int16_t shorts[] = {5, 32767, -32768, 32767, -32768};
  const int32_t words[] = {7, kInt32Min, 7, kInt32Min};
  // The magnitude 32768 has no int16 form, so the result is held at 32767.
  EXPECT_EQ(SigLib_MaxAbsInt16(shorts + 2, 1), 32767);
  EXPECT_EQ(SigLib_MaxAbsInt32(words, 4), kInt32Max);
  // The index search does see 32768 as larger than 32767; with a clamped magnitude index 1 would
  // tie and win.
  EXPECT_EQ(SigLib_MaxAbsIndexInt16(shorts, 5), 2);
  EXPECT_EQ(SigLib_MaxIndexInt16(shorts, 5), 1);
  EXPECT_EQ(SigLib_MinIndexInt16(shorts, 5), 2);
  EXPECT_EQ(SigLib_MaxIndexInt32(words, 4), 0);
  EXPECT_EQ(SigLib_MinIndexInt32(words, 4), 1);
  EXPECT_EQ(SigLib_MinInt16(shorts, 2), 5);
  EXPECT_EQ(SigLib_MaxInt32(words, 4), 7);

  // A null pointer or a negative length gives -1, while an empty range gives the value that any
  // sample would replace: the minimum for a maximum and the other way round.
  EXPECT_EQ(SigLib_MaxAbsInt16(nullptr, 3), -1);
  EXPECT_EQ(SigLib_MaxIndexInt32(words, -1), -1);
  EXPECT_EQ(SigLib_MaxInt16(shorts, 0), kInt16Min);
  EXPECT_EQ(SigLib_MinInt32(words, 0), kInt32Max);
}

TEST(SigLibVector, ArithmeticRoundsWrapsAndSaturatesAsDocumented) {
  const int16_t a[] = {-3, 3, 30000};
  const int16_t b[] = {1, 2, 4};
  int16_t out[3];
  // Half a step is added before the shift: (-3 + 2 + 1) >> 1 is 0 and (30000 + 8 + 1) >> 1 is
  // 15004.
  EXPECT_EQ(SigLib_ScaleAndAddRounded(a, 1, b, 2, 1, out, 3), 0);
  EXPECT_THAT(out, ElementsAre(0, 4, 15004));
  EXPECT_EQ(SigLib_ScaleAndAddRounded(a, 1, b, 2, -1, out, 3), -1);
  EXPECT_EQ(SigLib_ScaleAndAddRounded(nullptr, 1, b, 2, 1, out, 3), -1);
  EXPECT_EQ(SigLib_ScaleAndAddRounded(a, 1, nullptr, 2, 1, out, 3), -1);
  EXPECT_EQ(SigLib_ScaleAndAddRounded(a, 1, b, 2, 1, nullptr, 3), -1);
  EXPECT_EQ(SigLib_ScaleAndAddRounded(a, 1, b, 2, 1, out, 0), -1);
  // The refused calls must have left the output as it was.
  EXPECT_THAT(out, ElementsAre(0, 4, 15004));
  EXPECT_EQ(SigLib_ScaleAndAddRounded(a, 1, b, 2, 0, out, 2), 0);
  EXPECT_THAT(out, ElementsAre(-1, 7, 15004));
  // Each product is shifted on its own, without rounding: (3 >> 1) + (6 >> 2) is 1 + 1.
  SigLib_ScaleAndAdd(a, 1, 1, b, 3, 2, out, 3);
  EXPECT_THAT(out, ElementsAre(-2, 2, 15003));
  // 30000 * 3 >> 1 is 45000, which this variant wraps and the saturating one below holds at 32767.
  SigLib_ScaleVector(a, out, 3, 3, 1);
  EXPECT_THAT(out, ElementsAre(-5, 4, 45000 - 65536));
  SigLib_ScaleVectorSaturating(a, out, 3, 3, 1);
  EXPECT_THAT(out, ElementsAre(-5, 4, 32767));
  SigLib_AddVectorsShifted(out, a, a, 3, 1);
  // Adds to what out holds, so it needs the call before it: 3 + ((2 * 5 + 1) >> 1) is 8.
  SigLib_AddAffineVector(out, b, 5, 1, 1, 3);
  EXPECT_THAT(out, ElementsAre(0, 8, 30010));
  SigLib_MultiplyVectors(out, a, b, 3, 2);
  EXPECT_THAT(out, ElementsAre(-1, 1, 30000));
  // The window pointer names the last weight and walks back, so -3 meets 4 and 30000 meets 1.
  SigLib_MultiplyReversedWindow(out, a, b + 2, 3, 0);
  EXPECT_THAT(out, ElementsAre(-12, 6, 30000));
  // A negative shift goes left in the shift routines.
  SigLib_ShiftInt16(out, 3, b, -2);
  EXPECT_THAT(out, ElementsAre(4, 8, 16));
  const int32_t words[] = {-3, 1 << 30, -(1 << 20)};
  // -3 becomes -12, but both large words leave the 16-bit range after the left shift and saturate.
  SigLib_ShiftInt32ToInt16(out, 3, words, -2);
  EXPECT_THAT(out, ElementsAre(-12, 32767, -32768));
  int32_t shifted[3];
  SigLib_ShiftInt32(shifted, 3, words, 2);
  EXPECT_THAT(shifted, ElementsAre(-1, 1 << 28, -(1 << 18)));
  const int32_t small[] = {-3, 5, -(1 << 20)};
  SigLib_ShiftInt32(shifted, 3, small, -1);
  EXPECT_THAT(shifted, ElementsAre(-6, 10, -(1 << 21)));
  // The value comes before the count here: two entries become 9.
  SigLib_FillInt32(shifted, 9, 2);
  EXPECT_THAT(shifted, ElementsAre(9, 9, -(1 << 21)));
  SigLib_ZeroInt32(shifted, 1);
  EXPECT_THAT(shifted, ElementsAre(0, 9, -(1 << 21)));
  SigLib_CopyReversed(out + 2, b, 3);
  // Overwrites the first two entries with the last two of a, so just the 1 from the reversed copy
  // remains.
  SigLib_CopyTail(a, 3, 2, out);
  EXPECT_THAT(out, ElementsAre(3, 30000, 1));
}

TEST(SigLibVector, EnergyOfAClippedBlockDoesNotOverflowAndSilenceIsNotScaled) {
  for (const int16_t level : {kInt16Max, kInt16Min}) {
    const test::Pcm block(160, level);
    int scale = 0;
    // A square of 2^30 shifted by 7 is 2^23, and 160 of them make 1342177280, which fits in 32
    // bits; a shift of 6 would double that and overflow.
    EXPECT_EQ(SigLib_Energy(block.data(), 160, &scale), 160 * ((level * level) >> 7));
    EXPECT_EQ(scale, 7);
  }
  // Silence needs no scaling, whatever the number of squares.
  const test::Pcm silence(160, 0);
  // Starts at -1, so that a scale left unwritten cannot pass for zero.
  int scale = -1;
  EXPECT_EQ(SigLib_Energy(silence.data(), 160, &scale), 0);
  EXPECT_EQ(scale, 0);
}

// Each product is shifted down on its own, rounding towards minus infinity, before it joins the sum; the sum of the
// shifted products is exact within 32 bits.
TEST(SigLibVector, ScaledDotProductsShiftEachProductBeforeTheSum) {
  const test::Pcm full_scale(16, kInt16Min);
  const test::Pcm mixed = {-3, 7, -32768, 32767, 5, -1, 250, -9, 11};
  const test::Pcm other = {1, -7, 32767, 32767, -5, 1, -4, 3, 8};
  const struct {
    const int16_t *a, *b;
    int length, shift;
  } kCases[] = {
      {mixed.data(), other.data(), 9, 0},   // Odd length, products of both signs and both extremes.
      {mixed.data(), other.data(), 9, 1},   // Odd products round down: -3 to -2, -49 to -25, -1 to -1.
      {mixed.data(), other.data(), 7, 15},  // Only the full-scale products keep anything but -1 or 0.
      {mixed.data(), mixed.data() + 1, 8, 3},
      {full_scale.data(), full_scale.data(), 16, 4},  // 16 times 2^26: the gain core's energies at their largest.
      {mixed.data(), other.data(), 1, 2},
      {mixed.data(), other.data(), 0, 0},
  };
  for (const auto& [a, b, length, shift] : kCases) {
    int64_t sum = 0;
    for (int i = 0; i < length; ++i) {
      // The floor of the quotient equals an arithmetic right shift: -49 / 2 gives -25, not -24.
      sum += static_cast<int64_t>(std::floor(static_cast<double>(a[i]) * b[i] / std::ldexp(1.0, shift)));
    }
    EXPECT_EQ(SigLib_ScaledDotProduct(a, b, length, shift), sum) << length << " samples, shift " << shift;
  }
}

TEST(SigLibMath, DivisionsTruncateAndSurviveEveryDenominator) {
  EXPECT_EQ(SigLib_DivI32ByI16(-7, 2), -3);
  // Only the low 16 bits of the denominator count: 0x10002 divides by 2, and 0x10000 further down
  // acts as zero.
  EXPECT_EQ(SigLib_DivI32ByI16(100, 0x10002), 50);
  EXPECT_EQ(SigLib_DivI32ByI16(100, 0), kInt32Max);
  // The true quotient 2^31 does not fit, so it is held at the maximum.
  EXPECT_EQ(SigLib_DivI32ByI16(kInt32Min, -1), kInt32Max);
  EXPECT_EQ(SigLib_DivI32ByI16ToI16(100, 0x10000), kInt16Max);
  EXPECT_EQ(SigLib_DivU32ByU16(100, 0), 0xFFFFFFFF);
  EXPECT_EQ(SigLib_DivU32ByU16(0xFFFFFFFF, 0xFFFF), 0x10001U);

  // Both Q31 divisions step by step, in wide integers.
  const auto long_division = [](int64_t numerator, int64_t denominator) {
    int64_t remainder = std::abs(numerator);
    int64_t result = 0;
    for (int round = 0; round < 31; ++round) {
      remainder *= 2;
      result *= 2;
      // Restoring division, one bit a round. Equal operands set all 31 bits, so a ratio of one
      // gives 0x7FFFFFFF.
      if (remainder >= std::abs(denominator)) remainder -= std::abs(denominator), result += 1;
    }
    return (numerator < 0) != (denominator < 0) ? -result : result;
  };
  const auto by_high_and_low = [](int64_t numerator, int64_t high, int64_t low) {
    // A value is high * 65536 + low * 2; the lowest bit drops out.
    const auto split = [](int64_t value) { return std::pair{value >> 16, (value - ((value >> 16) << 16)) >> 1}; };
    // A 16-bit first guess at the reciprocal. It fits because high is at least 16384 in the cases
    // below: 0x1FFFFFFF / 16384 is 32767.
    const int64_t approx = 0x1FFFFFFF / high;
    // One Newton step: t is 2 minus denominator times guess, in Q30, and multiplying the guess by
    // t sharpens it.
    const int64_t t = 0x7FFFFFFF - ((high * approx) << 1) - (((low * approx) >> 15) << 1);
    const auto [th, tl] = split(t);
    const auto [rh, rl] = split(((th * approx) + ((tl * approx) >> 15)) << 1);
    const auto [nh, nl] = split(numerator);
    // High parts in Q15 and Q13 multiply to Q28, so a shift of three brings the quotient to Q31.
    return ((nh * rh) + ((nh * rl) >> 15) + ((nl * rh) >> 15)) << 3;
  };
  EXPECT_EQ(SigLib_DivToQ31(0, -5), 0);
  // A zero numerator is answered before the denominator matters.
  EXPECT_EQ(SigLib_DivToQ31(0, 0), 0);
  for (auto [numerator, denominator] : {std::pair{5, -5}, {-7, -7}, {kInt32Max, kInt32Max}, {1, kInt32Max}}) {
    EXPECT_EQ(SigLib_DivToQ31(numerator, denominator), long_division(numerator, denominator)) << numerator;
  }
  test::Random random;
  for (int i = 0; i < 1000; ++i) {
    // Even and at least 2^30, so the split into high and low loses no bit and the reciprocal guess
    // fits.
    const int32_t denominator = 2 * random.Between(1 << 29, (1 << 30) - 1);
    // Kept smaller in magnitude than the denominator, because a Q31 quotient cannot reach one.
    const int32_t numerator = random.Between(1 - denominator, denominator - 1);
    const double exact = std::ldexp(numerator, 31) / denominator;
    EXPECT_EQ(SigLib_DivToQ31(numerator, -denominator), long_division(numerator, -denominator));
    EXPECT_NEAR(SigLib_DivToQ31(numerator, -denominator), -exact, 1);
    const int16_t high = Wrap16(denominator >> 16), low = Wrap16((denominator & 0xFFFF) / 2);
    EXPECT_EQ(SigLib_DivByHiLow(numerator, high, low), by_high_and_low(numerator, high, low));
    EXPECT_NEAR(SigLib_DivByHiLow(numerator, high, low), exact, 64);
  }
}

/// The square root step by step, in wide integers that wrap where the routine keeps 16 or 32 bits.
int32_t SqrtAsWritten(int32_t v) {
  if (v <= 0) return 0;
  const auto wrap16 = [](int64_t value) { return static_cast<int64_t>(static_cast<int16_t>(value)); };
  // Shifts the value up until bit 30 is set: 100 has 25 leading zeros, so s is 24.
  const int s = std::countl_zero(static_cast<uint32_t>(v)) - 1;
  int64_t a = int64_t{v} << s;
  // Rounds to the upper 16 bits, and saturates where adding the half would pass 2^31.
  a = a >= 0x7FFF8000 ? 0x7FFFFFFF : a + 32768;
  const int64_t x = wrap16(a >> 16);
  const int64_t big_a = std::abs(x * 65536);
  const int64_t b = big_a / 2;
  // With x as the scaled value, h is (x - 1) / 2, between -0.25 and 0, so that the root is sqrt(1
  // + 2h).
  const int64_t h = wrap16((b - 0x40000000) >> 16);
  const int64_t x2 = h * h * 2;
  const int64_t t = wrap16(((((-x2) >> 16) * ((-x2) >> 16)) * 2) >> 16);
  const int64_t u = wrap16((h * t * 2) >> 16);
  // Sums 1 + h - h^2/2 + h^3/2 - 5h^4/8 + 7h^5/8 in Q31, with 0x8000 for rounding. At h = -0.25 it
  // gives 0.7076 instead of 0.7071, which is why the root of 1 << 30 is 32792 and not 32768.
  int64_t y = static_cast<int32_t>(b + ((-x2) >> 1) + 0x40008000 - 40960 * t + 57344 * u + h * wrap16(x2 >> 16));
  // An even shift leaves a factor of sqrt(2), 46340 in Q15. The product can pass 32767, so the
  // next line reads it as unsigned.
  y = s % 2 == 0 ? ((((y >> 16) * 46340 + 32768) >> 15) & 0xFFFE) : y >> 16;
  return static_cast<int32_t>((y & 0xFFFF) >> (s / 2));
}

TEST(SigLibMath, SquareRootsFollowTheirArithmeticToTheBit) {
  for (int32_t value = 1; value < 5000; ++value) ASSERT_EQ(SigLib_Sqrt(value), SqrtAsWritten(value)) << value;
  // Steps shrink with the value and never fall below one, so the loop covers the whole range and
  // still ends.
  for (int64_t value = kInt32Max; value > 0; value -= value / 5000 + 1) {
    ASSERT_EQ(SigLib_Sqrt(Wrap32(value)), SqrtAsWritten(Wrap32(value))) << value;
  }
  // The extra entry of 7 is a guard that shows a write past the end.
  std::vector<int16_t> x_q15(65536), out_q15(65537, 7);
  std::iota(x_q15.begin(), x_q15.end(), kInt16Min);
  SigLib_SqrtOneMinusSquare(x_q15.data(), 65536, out_q15.data());
  for (int i = 0; i < 65536; ++i) {
    ASSERT_EQ(out_q15[i], Wrap16(SqrtAsWritten(1073741823 - x_q15[i] * x_q15[i]))) << x_q15[i];
  }
  EXPECT_EQ(out_q15[65536], 7);
  EXPECT_EQ(SigLib_SqrtFloor(0), 0);
}

TEST(SigLibMath, SquareRoots) {
  for (const auto& [value, root] : {std::pair{-5, 0}, {0, 0}, {10000, 100}, {73632, 271}, {1 << 30, 32792}}) {
    EXPECT_EQ(SigLib_Sqrt(value), root) << value;
  }
  for (int64_t value = kInt32Max; value > 0; value -= value / 200 + 1) {
    const double exact = std::sqrt(value);
    ASSERT_NEAR(SigLib_Sqrt(Wrap32(value)), exact, 1 + exact / 1000) << value;
    ASSERT_EQ(SigLib_SqrtFloor(Wrap32(value)), static_cast<int32_t>(exact)) << value;
  }
  // 19661 is 0.6 in Q15, so the root is near 0.8, or 26214. The square of kInt16Min exceeds
  // 1073741823 by one, and the root of -1 is 0.
  const int16_t x_q15[] = {0, 19661, kInt16Min};
  int16_t out_q15[3];
  SigLib_SqrtOneMinusSquare(x_q15, 3, out_q15);
  EXPECT_THAT(out_q15, ElementsAre(32767, testing::AllOf(testing::Gt(26210), testing::Lt(26218)), 0));
}

TEST(SigLibRandom, FollowsItsSeedAndItsDistribution) {
  uint32_t seed = 1;
  std::array<int16_t, 2> uniform{};
  EXPECT_EQ(SigLib_RandomUniformArray(uniform.data(), 2, &seed), 2);
  // Each draw multiplies by 69069 and adds 1, modulo 2^31. From 1 the first state is 69070, whose
  // upper half is the 1 expected below.
  EXPECT_EQ(seed, (69070ULL * 69069 + 1) % (1ULL << 31));
  EXPECT_THAT(uniform, ElementsAre(1, seed >> 16));

  test::Pcm normal(200000);
  for (int16_t& value : normal) value = SigLib_RandomGaussian(&seed);
  EXPECT_NEAR(std::accumulate(normal.begin(), normal.end(), 0.0) / normal.size(), 640, 50);
  // The mean square is the squared mean plus the variance, so a mean of 640 and a deviation of
  // 7680 give about 7707.
  EXPECT_NEAR(test::Rms(normal), std::hypot(640, 7680), 50);
}

}  // namespace
}  // namespace vozerididozirar
