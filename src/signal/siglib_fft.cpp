#include "signal/siglib_fft.h"

#include <algorithm>
#include <array>
#include <new>

#include "signal/constexpr_math.h"
#include "signal/fixed_point.h"
#include "signal/siglib_init.h"
#include "signal/siglib_math.h"

namespace vozerididozirar {
namespace {

constexpr int kMaxPoints = 1 << kSigLibMaxFftOrder;

/// One turn, truncated towards zero.
constexpr auto kSineQ15 = [] {
  std::array<int16_t, kMaxPoints> table{};
  for (int k = 0; k < kMaxPoints; ++k) {
    table[k] = static_cast<int16_t>(32767 * constexpr_math::SinTurns(static_cast<double>(k) / kMaxPoints));
  }
  return table;
}();

constexpr auto kHalfHannQ14 = [] {
  std::array<int16_t, 256> table{};
  for (int k = 0; k < 256; ++k) {
    const double sine = constexpr_math::SinTurns((k + 1) / 1024.0);
    table[k] = Wrap16(constexpr_math::Round(16384 * sine * sine));
  }
  return table;
}();

/// Calls `visit` with each pair of indices that are each other's bit reversal, the lower one first.
template <typename Visit>
constexpr void ForEachReversedPair(int order, Visit visit) {
  const int points = 1 << order;
  int reversed = 0;
  for (int index = 1; index < points; ++index) {
    int bit = points / 2;
    while (bit > points - 1 - reversed) bit /= 2;
    reversed = (reversed & (bit - 1)) + bit;
    if (reversed > index) visit(index, reversed);
  }
}

/// The pairs worked out ahead, for the two sizes that the processing cores transform on every block.
template <int kOrder>
constexpr auto kReversedPairs = [] {
  constexpr int kPalindromes = 1 << ((kOrder + 1) / 2);
  std::array<std::array<int16_t, 2>, ((1 << kOrder) - kPalindromes) / 2> pairs{};
  size_t count = 0;
  ForEachReversedPair(kOrder, [&](int a, int b) { pairs[count++] = {Wrap16(a), Wrap16(b)}; });
  return pairs;
}();

bool IsValidOrder(int order) { return order >= 0 && order <= kSigLibMaxFftOrder; }

/// One radix-2 stage over butterflies `half_span` points apart, its results divided by 2^shift.
template <bool kAccurate>
void RunStage(int16_t* data, int points, int half_span, int twiddle_sign, int shift) {
  constexpr int kGuardBits = kAccurate ? 14 : 0;
  constexpr int32_t kProductRounding = kAccurate ? 1 : 0;
  const int32_t rounding = kAccurate ? 8192 << shift : 0;
  const int twiddle_step = kMaxPoints / 2 / half_span;

  for (int m = 0; m < half_span; ++m) {
    const int32_t cosine = kSineQ15[m * twiddle_step + kMaxPoints / 4];
    const int32_t sine = twiddle_sign * kSineQ15[m * twiddle_step];
    for (int i = m; i < points; i += 2 * half_span) {
      int16_t* const upper = data + 2 * i;
      int16_t* const lower = upper + 2 * half_span;
      const int32_t turned_re = (cosine * lower[0] - sine * lower[1] + kProductRounding) >> (15 - kGuardBits);
      const int32_t turned_im = (cosine * lower[1] + sine * lower[0] + kProductRounding) >> (15 - kGuardBits);
      const int32_t re = (upper[0] << kGuardBits) + rounding;
      const int32_t im = (upper[1] << kGuardBits) + rounding;
      lower[0] = Wrap16((re - turned_re) >> (shift + kGuardBits));
      lower[1] = Wrap16((im - turned_im) >> (shift + kGuardBits));
      upper[0] = Wrap16((re + turned_re) >> (shift + kGuardBits));
      upper[1] = Wrap16((im + turned_im) >> (shift + kGuardBits));
    }
  }
}

auto StageForMode(int mode) { return mode == kSigLibFftFast ? RunStage<false> : RunStage<true>; }

/// A butterfly grows a value by at most 1 + sqrt(2).
int ShiftToAvoidOverflow(const int16_t* data, int points) {
  constexpr int kSafePeak = 13573;
  const int peak = SigLib_Kernels().maxAbsInt16(data, 2 * points);
  return (peak > kSafePeak ? 1 : 0) + (peak > 2 * kSafePeak ? 1 : 0);
}

/// The values of the bins from 0 Hz to half the rate.
int HalfSpectrumValues(int points) { return 2 * (points / 2 + 1); }

}  // namespace

void SigLib_BitReversePermute(int16_t* complex_data, int order) {
  const auto swap = [complex_data](int a, int b) {
    std::swap_ranges(complex_data + 2 * a, complex_data + 2 * a + 2, complex_data + 2 * b);
  };
  if (order == 7) {
    for (const auto [a, b] : kReversedPairs<7>) swap(a, b);
  } else if (order == 8) {
    for (const auto [a, b] : kReversedPairs<8>) swap(a, b);
  } else {
    ForEachReversedPair(order, swap);
  }
}

int SigLib_FftInPlace(int16_t* complex_data, int order, int mode) {
  if (!IsValidOrder(order)) return -1;
  for (int stage = 0; stage < order; ++stage) StageForMode(mode)(complex_data, 1 << order, 1 << stage, -1, 1);
  return 0;
}

int SigLib_InverseFftInPlace(int16_t* complex_data, int order, int mode) {
  if (!IsValidOrder(order)) return -1;
  int total_shift = 0;
  for (int stage = 0; stage < order; ++stage) {
    const int shift = ShiftToAvoidOverflow(complex_data, 1 << order);
    StageForMode(mode)(complex_data, 1 << order, 1 << stage, +1, shift);
    total_shift += shift;
  }
  return total_shift;
}

RealFftPlan* SigLib_RealFftCreate(int order) {
  return IsValidOrder(order) ? new (std::nothrow) RealFftPlan{order} : nullptr;
}

void SigLib_RealFftFree(RealFftPlan* plan) { delete plan; }

int SigLib_RealFftForward(const RealFftPlan* plan, const int16_t* samples, int16_t* spectrum) {
  const int points = 1 << plan->order;
  std::array<int16_t, 2 * kMaxPoints> data;
  for (int i = 0; i < points; ++i) {
    data[2 * i] = samples[i];
    data[2 * i + 1] = 0;
  }
  SigLib_BitReversePermute(data.data(), plan->order);
  const int result = SigLib_FftInPlace(data.data(), plan->order, kSigLibFftAccurate);
  std::copy_n(data.begin(), HalfSpectrumValues(points), spectrum);
  return result;
}

int SigLib_RealFftInverse(const RealFftPlan* plan, const int16_t* spectrum, int16_t* samples) {
  const int points = 1 << plan->order;
  std::array<int16_t, 2 * kMaxPoints> data;
  std::copy_n(spectrum, HalfSpectrumValues(points), data.begin());
  for (int k = points / 2 + 1; k < points; ++k) {
    data[2 * k] = spectrum[2 * (points - k)];
    data[2 * k + 1] = SaturatingSub16(0, spectrum[2 * (points - k) + 1]);
  }
  SigLib_BitReversePermute(data.data(), plan->order);
  const int result = SigLib_InverseFftInPlace(data.data(), plan->order, kSigLibFftAccurate);
  for (int i = 0; i < points; ++i) samples[i] = data[2 * i];
  return result;
}

void SigLib_HalfHannWindow(int16_t* window_q14, int16_t size) {
  const int32_t step_q22 = SigLib_DivI32ByI16(256 << 22, size);
  int32_t index_q22 = size <= 512 ? -(1 << 21) : -(1 << 20);
  for (int i = 0; i < size; ++i) {
    index_q22 += step_q22;
    // Above 1024 points the first steps are still short of entry 0.
    window_q14[i] = kHalfHannQ14[std::max(index_q22 >> 22, 0)];
  }
}

}  // namespace vozerididozirar
