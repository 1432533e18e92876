/*
 * Models a block of samples by linear prediction. Correlations at successive lags feed either the
 * Levinson recursion, which yields predictor and reflection coefficients in 32-bit precision, or
 * the shorter 16-bit Schur recursion, which yields reflection coefficients alone. Two further
 * routines convert between the two kinds of coefficients, one order at a time. Both recursions
 * first normalise by lag 0, so only the ratios between lags matter.
 */
#include "signal/siglib_lpc.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "signal/fixed_point.h"
#include "signal/hi_low.h"
#include "signal/siglib_math.h"
#include "signal/siglib_vector.h"

namespace vozerididozirar {
namespace {

constexpr int16_t kOneQ12 = 4096;
// These limits size the arrays on the stack, so callers must keep the order within them.
constexpr int kMaxLevinsonOrder = 20;
constexpr int kMaxLpcToReflectionOrder = 50;
constexpr int kMaxShortOrder = 14;

/// The energy that a predictor leaves unexplained, kept normalised as it shrinks.
class PredictionError {
 public:
  // `energy` must already be normalised, as the division expects.
  explicit PredictionError(HiLow energy) : mantissa_(energy) {}

  /// -residual / error in Q31, saturated.
  int32_t Reflection(int64_t residual) const {
    const int64_t magnitude = std::abs(residual);
    const int32_t quotient =
        magnitude < mantissa_.Join() ? SigLib_DivByHiLow(Wrap32(magnitude), mantissa_.high, mantissa_.low) : kInt32Max;
    // The stored mantissa is the error times 2^shift_, so the quotient is too small by that
    // factor. An error of 0.25 is held as 0.5 with shift 1: a residual of 0.1 gives 0.2, then 0.4.
    return SaturatingShiftLeft32(residual > 0 ? -quotient : quotient, shift_);
  }

  /// Multiplies by 1 - k^2.
  void Shrink(HiLow k_q31) {
    const HiLow factor_q31 = HiLow::Split(kInt32Max - std::abs(2 * HighProduct(k_q31, k_q31)));
    const int32_t product = 2 * HighProduct(mantissa_, factor_q31);
    // Renormalising after every step keeps precision when the error gets small.
    const int shift = SigLib_Norm32(product);
    mantissa_ = HiLow::Split(product << shift);
    shift_ += shift;
  }

 private:
  HiLow mantissa_;
  int shift_ = 0;
};

/// base + value * k, rounded and saturated.
int16_t AddReflected(int16_t base, int16_t value, int16_t k_q15) {
  return SaturatingAdd16(base, Wrap16(RoundingShiftRight(value * k_q15, 15)));
}

}  // namespace

void SigLib_CrossCorrelation(int32_t* out, const int16_t* first, const int16_t* second, int16_t length, int16_t lags,
                             int16_t shift, int16_t step) {
  // A negative `step` slides `second` backwards: lag 3 at step -1 starts at second - 3.
  for (int lag = 0; lag < lags; ++lag) out[lag] = SigLib_ScaledDotProduct(first, second + lag * step, length, shift);
}

int SigLib_AutoCorrelate(const int16_t* in, int length, int order, int32_t* out, int* scale) {
  if (order > length) return -1;
  if (order < 0) order = length;
  *scale = SigLib_ScalingForSquares(in, length, length);
  // Lag 0 sums the most products, so its scale covers the other lags too. At lag == length the sum
  // is empty and gives 0.
  for (int lag = 0; lag <= order; ++lag) out[lag] = SigLib_ScaledDotProduct(in, in + lag, length - lag, *scale);
  return order + 1;
}

int SigLib_LevinsonRecursion(const int32_t* auto_correlation, int16_t* lpc_q12, int16_t* reflection_q15, int order) {
  constexpr int kMaxStableReflectionQ15 = 32750;
  const int norm = SigLib_Norm32(auto_correlation[0]);
  std::array<HiLow, kMaxLevinsonOrder + 1> r_q31;
  for (int i = 0; i <= order; ++i) r_q31[i] = HiLow::Split(SaturatingShiftLeft32(auto_correlation[i], norm));

  // Q27 leaves room for intermediate coefficients up to 16 in magnitude.
  std::array<HiLow, kMaxLevinsonOrder + 1> a_q27;
  PredictionError error(r_q31[0]);
  for (int i = 1; i <= order; ++i) {
    int64_t residual_q31 = r_q31[i].Join();
    // Q31 times Q27 leaves Q26 in the high word; 5 bits bring it to Q31.
    for (int j = 1; j < i; ++j) residual_q31 += int64_t{HighProduct(r_q31[j], a_q27[i - j])} << 5;

    const HiLow k_q31 = HiLow::Split(error.Reflection(residual_q31));
    reflection_q15[i - 1] = k_q31.high;
    // Stops at about 0.9995, before 1 - k^2 vanishes. The reflection coefficients found so far
    // stay written.
    if (std::abs(k_q31.high) > kMaxStableReflectionQ15) return 0;

    // The update pairs a[j] with a[i - j] of the previous order, which the loop would otherwise
    // overwrite.
    const auto previous = a_q27;
    for (int j = 1; j < i; ++j) {
      a_q27[j] = HiLow::Split(SaturatingAdd32(previous[j].Join(), 2 * HighProduct(k_q31, previous[i - j])));
    }
    a_q27[i] = HiLow::Split(k_q31.Join() >> 4);
    error.Shrink(k_q31);
  }

  lpc_q12[0] = kOneQ12;
  for (int j = 1; j <= order; ++j) lpc_q12[j] = Saturate16(RoundingShiftRight(a_q27[j].Join(), 15));
  return 1;
}

void SigLib_LpcToReflection(int16_t* lpc_q12, int order, int16_t* reflection_q15) {
  // One below 2^30, so that k = 0 gives a divisor of 32767; 32768 would not fit the 16-bit
  // division.
  constexpr int32_t kOneQ30 = (1 << 30) - 1;
  constexpr int32_t kAlmostOneQ13 = 8191;
  reflection_q15[order - 1] = Wrap16(lpc_q12[order] << 3);
  for (int m = order - 1; m > 0; --m) {
    const int32_t k_q15 = reflection_q15[m];
    const int32_t divisor_q15 = (kOneQ30 - k_q15 * k_q15) >> 15;
    std::array<int32_t, kMaxLpcToReflectionOrder> lower_q13;
    for (int j = 1; j <= m; ++j) {
      // Undoes one order: (a[j] - k * a[m - j + 1]) / (1 - k^2). With a = 0.75, 0.5 and k = 0.5
      // this is 0.375 / 0.75 = 0.5.
      const int32_t numerator_q28 = WrappingSub32(lpc_q12[j] << 16, ShiftLeft(k_q15 * lpc_q12[m - j + 1], 1));
      lower_q13[j] = SigLib_DivI32ByI16(numerator_q28, divisor_q15);
    }
    for (int j = 1; j < m; ++j) lpc_q12[j] = Wrap16(lower_q13[j] >> 1);
    reflection_q15[m - 1] = Wrap16(std::clamp(lower_q13[m], -kAlmostOneQ13, kAlmostOneQ13) << 2);
  }
}

void SigLib_ReflectionToLpc(const int16_t* reflection_q15, int order, int16_t* lpc_q12) {
  lpc_q12[0] = kOneQ12;
  for (int m = 0; m < order; ++m) {
    const int16_t k_q15 = reflection_q15[m];
    // Works in place from both ends, since the two partners need each other's old value.
    // Coefficients of 16384, 16384 give 2048 first, then 2048 + 1024 = 3072 and 2048.
    for (int low = 1, high = m; low <= high; ++low, --high) {
      const int16_t a_low = lpc_q12[low];
      const int16_t a_high = lpc_q12[high];
      lpc_q12[low] = Wrap16(a_low + ((a_high * k_q15) >> 15));
      lpc_q12[high] = Wrap16(a_high + ((a_low * k_q15) >> 15));
    }
    lpc_q12[m + 1] = Wrap16(k_q15 >> 3);
  }
}

void SigLib_SchurReflection(const int32_t* auto_correlation, int order, int16_t* reflection_q15) {
  const int norm = SigLib_Norm32(auto_correlation[0]);
  std::array<int16_t, kMaxShortOrder + 1> forward{};
  for (int i = 0; i <= order; ++i) forward[i] = Wrap16((auto_correlation[i] << norm) >> 16);
  auto backward = forward;

  // Zeroed first, so that leaving the loop early leaves zeros behind.
  SigLib_ZeroInt16(reflection_q15, order);
  for (int n = 1; n <= order && std::abs(forward[1]) <= forward[0]; ++n) {
    const int32_t magnitude_q15 = SigLib_DivToQ31(std::abs(forward[1]), forward[0]) >> 16;
    const int16_t k_q15 = Wrap16(forward[1] > 0 ? -magnitude_q15 : magnitude_q15);
    reflection_q15[n - 1] = k_q15;
    // The remaining energy needs the old forward[1], which the loop below replaces.
    forward[0] = AddReflected(forward[0], forward[1], k_q15);
    for (int i = 1; i <= order - n; ++i) {
      // Moves down one place, so that the next numerator is again at index 1. It must precede the
      // update of backward[i], whose old value it uses.
      forward[i] = AddReflected(forward[i + 1], backward[i], k_q15);
      backward[i] = AddReflected(backward[i], forward[i + 1], k_q15);
    }
  }
}

}  // namespace vozerididozirar
