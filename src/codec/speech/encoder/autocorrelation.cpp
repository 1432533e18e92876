/*
 * Provides the steps from a signal to prediction coefficients in fixed point: windowing, plain or
 * warped autocorrelation, reflection coefficients, and their conversion to a filter. Correlations
 * carry a common `scale` next to the values, which are normalized to use most of 32 bits. The
 * reflection functions share one lattice and the conversions one recursion, differing in Q15 or
 * Q16, so a Q15 result must go to SpeechEnc_ReflectionToLpc and a Q16 result to
 * SpeechEnc_ReflectionToLpcQ16.
 */
#include "codec/speech/encoder/autocorrelation.h"

#include <algorithm>
#include <bit>
#include <numbers>

#include "codec/speech/common/arithmetic.h"
#include "codec/speech/common/vectors.h"
#include "signal/constexpr_math.h"

namespace varadid::speech {
namespace {

/// pi / (length + 1) in Q16, by length / 4.
constexpr auto kWindowFrequenciesQ16 = [] {
  std::array<int32_t, kMaxSubframeLength / 4 + 1> table{};
  for (int i = 0; i < std::ssize(table); ++i) {
    // Entry i serves length 4 * i: for 40 it is 65536 * pi / 41, which rounds to 5022.
    table[i] = Wrap32(vozerididozirar::constexpr_math::Round(kOneQ16 * std::numbers::pi / (4 * i + 1)));
  }
  return table;
}();

/// The right shift that brings the top bit of an energy to bit 28.
int NormalizingShift(int64_t energy) { return 35 - std::countl_zero(static_cast<uint64_t>(energy)); }

/// Runs the lattice over the forward and backward correlations. `next_q31(forward, backward)` gives the next
/// reflection coefficient and the same in Q31.
template <typename Next>
Reflections Schur(std::array<int32_t, kMaxLpcOrder + 1> forward, int order, Next next) {
  Reflections result{};
  auto backward = forward;
  for (int k = 0; k < order; ++k) {
    // The coefficient is chosen to cancel the first remaining forward value against the backward
    // energy. Each stage needs one value fewer, so the inner loop shrinks.
    const auto [coefficient, reflection_q31] = next(forward[k + 1], backward[0]);
    result.k[k] = coefficient;
    for (int n = 0; n < order - k; ++n) {
      // The old value is kept because the backward update needs it after the forward entry has
      // been overwritten.
      const int32_t ahead = forward[n + k + 1];
      // The high half of a product with a Q31 factor loses one bit, which the shift by 1 restores;
      // the values therefore need a spare top bit.
      forward[n + k + 1] = WrappingAdd32(ahead, smmul(backward[n] << 1, reflection_q31));
      backward[n] = WrappingAdd32(backward[n], smmul(ahead << 1, reflection_q31));
    }
  }
  result.residual_energy = backward[0];
  return result;
}

WideLpc StepUp(const Reflections& reflections, int order, int q) {
  WideLpc lpc_q24{};
  for (int k = 0; k < order; ++k) {
    // Entries n and k - n - 1 both need the values of the previous order, hence the copy.
    // Reflections of -0.5 and 0.2 give 0.5 first, then 0.5 + 0.5 * 0.2 = 0.6 and -0.2.
    const WideLpc lower = lpc_q24;
    for (int n = 0; n < k; ++n) lpc_q24[n] = mlaww(lower[n], lower[k - n - 1] << (16 - q), reflections.k[k]);
    lpc_q24[k] = -reflections.k[k] << (24 - q);
  }
  return lpc_q24;
}

}  // namespace

// Every other point comes from sin(n f) = 2 cos(f) sin((n - 1) f) - sin((n - 2) f); those between are interpolated.
void SpeechEnc_SineWindow(int16_t* out, const int16_t* in, WindowSlope slope, int length) {
  const int32_t frequency_q16 = kWindowFrequenciesQ16[length / 4];
  // Stands in for 2 cos(f) - 2, which is close to -f * f for small f. The length must be a
  // multiple of 4, as it indexes the table and sets the loop's stride.
  const int32_t curvature_q16 = mulwb(frequency_q16, -frequency_q16);
  const bool rising = slope == WindowSlope::kRising;
  int32_t s0 = rising ? 0 : kOneQ16;
  // The second point is sin(f), taken as f, when rising, and cos(f), taken as 1 - f * f / 2, when
  // falling.
  int32_t s1 = rising ? frequency_q16 + (length >> 3) : kOneQ16 + (curvature_q16 >> 1) + (length >> 4);
  for (int k = 0; k < length; k += 4) {
    out[k] = Wrap16(mulwb((s0 + s1) >> 1, in[k]));
    out[k + 1] = Wrap16(mulwb(s1, in[k + 1]));
    // `s0` and `s1` take turns as the newest point, two steps for four samples. The cap stops
    // rounding from lifting the window above one.
    s0 = std::min(mulwb(s1, curvature_q16) + 2 * s1 - s0 + 1, kOneQ16);
    out[k + 2] = Wrap16(mulwb((s0 + s1) >> 1, in[k + 2]));
    out[k + 3] = Wrap16(mulwb(s0, in[k + 3]));
    s1 = std::min(mulwb(s0, curvature_q16) + 2 * s0 - s1, kOneQ16);
  }
}

void ApplyFlatTopWindow(int16_t* out, const int16_t* in, int length, int slope_length) {
  // With a length of 100 and slopes of 20, samples 20 to 79 are copied unchanged. The two slopes
  // together must not exceed the length.
  const int fall = length - slope_length;
  SpeechEnc_SineWindow(out, in, WindowSlope::kRising, slope_length);
  std::copy(in + slope_length, in + fall, out + slope_length);
  SpeechEnc_SineWindow(out + fall, in + fall, WindowSlope::kFalling, slope_length);
}

Autocorrelation SpeechEnc_Autocorrelation(const int16_t* x, int n, int order) {
  // The added 1 keeps the energy above zero, so even silence gives a positive r[0] to normalize
  // by.
  const int64_t energy = SpeechEnc_DotProduct64(x, x, n) + 1;
  Autocorrelation result{};
  result.scale = NormalizingShift(energy);
  result.r[0] = Wrap32(ShiftRight(energy, result.scale));
  // Lags of n or more have no overlapping samples and stay zero.
  for (int lag = 1; lag <= order && lag < n; ++lag) {
    // No correlation exceeds the energy, so the faster sum is exact whenever the energy fits.
    const int64_t sum =
        energy <= kInt32Max ? SpeechEnc_DotProduct(x, x + lag, n - lag) : SpeechEnc_DotProduct64(x, x + lag, n - lag);
    result.r[lag] = Wrap32(ShiftRight(sum, result.scale));
  }
  return result;
}

Autocorrelation SpeechEnc_WarpedAutocorrelation(const int16_t* x, int32_t warping_q16, int n, int order) {
  std::array<int32_t, kMaxLpcOrder + 1> state_q14{};
  std::array<int64_t, kMaxLpcOrder + 1> sums_q10{};
  for (int i = 0; i < n; ++i) {
    int32_t tap_q14 = x[i] << 14;
    for (int k = 0; k < order; ++k) {
      sums_q10[k] += (int64_t{tap_q14} * x[i]) >> 4;
      // An all-pass section takes the place of each unit delay. With a warping of 0 the next tap
      // is simply the stored one from the sample before, which gives the plain autocorrelation.
      const int32_t next_q14 = mlawb(state_q14[k], WrappingSub32(state_q14[k + 1], tap_q14), warping_q16);
      // Stored only after the old value went into the next tap; `state_q14[k + 1]` is likewise
      // still the old one at that point.
      state_q14[k] = tap_q14;
      tap_q14 = next_q14;
    }
    sums_q10[order] += (int64_t{tap_q14} * x[i]) >> 4;
    state_q14[order] = tap_q14;
  }

  // Silence would ask for a shift of -29 and is held at -20; r[0] then stays 0, which
  // SpeechEnc_ReflectionQ16 checks for.
  const int shift = std::clamp(NormalizingShift(sums_q10[0]), -20, 22);
  Autocorrelation result{};
  // The sums are in Q10, so 10 comes off the shift: a sum of 1 << 30 is shifted by 2 to 1 << 28
  // and has scale -8.
  result.scale = shift - 10;
  for (int k = 0; k <= order; ++k) result.r[k] = Wrap32(ShiftRight(sums_q10[k], shift));
  return result;
}

Reflections SpeechEnc_ReflectionQ15(const Autocorrelation& correlation, int order) {
  // Brings r[0] just below 1 << 30, leaving the spare bit that the lattice needs: 1 << 28 has
  // three leading zeros and moves up by one.
  const int shift = std::max(clz(correlation.r[0]) - 2, -1);
  auto r_q30 = correlation.r;
  for (int32_t& value : r_q30) value = ShiftLeft(value, shift);
  return Schur(r_q30, order, [](int32_t forward, int32_t backward) {
    // A forward value of 1 << 28 over a backward one of 1 << 29 gives -16384, or -0.5. The lower
    // bound of 1 prevents a division by zero.
    const int32_t reflection_q15 = sat16(WrappingNeg32(forward / std::max(backward >> 15, 1)));
    return std::pair(reflection_q15, reflection_q15 << 16);
  });
}

Reflections SpeechEnc_ReflectionQ16(const Autocorrelation& correlation, int order) {
  // Without energy there is nothing to divide by, so all coefficients and the residual energy are
  // zero.
  if (correlation.r[0] <= 0) return {};
  return Schur(correlation.r, order, [](int32_t forward, int32_t backward) {
    const int32_t reflection_q31 = SpeechEnc_DivideVarQ(WrappingNeg32(forward), backward, 31);
    // The lattice runs on the full Q31 value and only the stored one is rounded to Q16, which
    // keeps more precision than the Q15 variant.
    return std::pair(rshr(reflection_q31, 15), reflection_q31);
  });
}

WideLpc SpeechEnc_ReflectionToLpc(const Reflections& reflections_q15, int order) {
  return StepUp(reflections_q15, order, 15);
}

WideLpc SpeechEnc_ReflectionToLpcQ16(const Reflections& reflections_q16, int order) {
  return StepUp(reflections_q16, order, 16);
}

}  // namespace varadid::speech
