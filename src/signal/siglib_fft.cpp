#include "signal/siglib_fft.h"

#include <emmintrin.h>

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

/// The twiddles of every stage, for an exponent of sign `kSign`. Those for butterflies `half_span` points apart start
/// at point `half_span`. A turned point's parts are the dot products of the point with `for_re` and with `for_im`.
template <int kSign>
constexpr auto kTwiddlesQ15 = [] {
  struct {
    std::array<int16_t, 2 * kMaxPoints> for_re, for_im;
  } twiddles{};
  for (int half_span = 1; half_span < kMaxPoints; half_span *= 2) {
    for (int m = 0; m < half_span; ++m) {
      const int angle = m * (kMaxPoints / 2 / half_span);
      const int at = 2 * (half_span + m);
      twiddles.for_re[at] = twiddles.for_im[at + 1] = kSineQ15[angle + kMaxPoints / 4];
      twiddles.for_re[at + 1] = Wrap16(-kSign * kSineQ15[angle]);
      twiddles.for_im[at] = Wrap16(kSign * kSineQ15[angle]);
    }
  }
  return twiddles;
}();

// Below, a vector holds four complex points.

__m128i Load(const int16_t* points) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(points)); }
void Store(int16_t* points, __m128i vector) { _mm_storeu_si128(reinterpret_cast<__m128i*>(points), vector); }

/// Four butterflies side by side, their results divided by 2^shift and wrapped to 16 bits.
template <bool kAccurate>
class Butterflies {
 public:
  explicit Butterflies(int shift)
      : rounding_(_mm_set1_epi32(kAccurate ? 8192 << shift : 0)), shift_(_mm_cvtsi32_si128(shift + kGuardBits)) {}

  void operator()(__m128i& upper, __m128i& lower, __m128i twiddles_for_re, __m128i twiddles_for_im) const {
    const __m128i turned_re = Turn(lower, twiddles_for_re);
    const __m128i turned_im = Turn(lower, twiddles_for_im);
    const __m128i re = _mm_add_epi32(_mm_madd_epi16(upper, _mm_set1_epi32(1 << kGuardBits)), rounding_);
    const __m128i im = _mm_add_epi32(_mm_madd_epi16(upper, _mm_set1_epi32(1 << kGuardBits << 16)), rounding_);
    lower = ToPoints(_mm_sub_epi32(re, turned_re), _mm_sub_epi32(im, turned_im));
    upper = ToPoints(_mm_add_epi32(re, turned_re), _mm_add_epi32(im, turned_im));
  }

 private:
  static constexpr int kGuardBits = kAccurate ? 14 : 0;

  static __m128i Turn(__m128i points, __m128i twiddles_q15) {
    const __m128i product_rounding = _mm_set1_epi32(kAccurate ? 1 : 0);
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(points, twiddles_q15), product_rounding), 15 - kGuardBits);
  }

  __m128i ToPoints(__m128i re, __m128i im) const {
    return _mm_or_si128(_mm_and_si128(_mm_sra_epi32(re, shift_), _mm_set1_epi32(0xFFFF)),
                        _mm_slli_epi32(_mm_sra_epi32(im, shift_), 16));
  }

  __m128i rounding_;
  __m128i shift_;
};

/// The stages whose butterflies lie within a vector, 1 or 2 points apart: two vectors are sorted into upper and lower
/// points. `for_re` and `for_im` are the stage's twiddles.
template <int kHalfSpan>
void RunNarrowStage(int16_t* data, int points, auto butterflies, const int16_t* for_re, const int16_t* for_im) {
  constexpr int kRepeated = kHalfSpan == 1 ? _MM_SHUFFLE(0, 0, 0, 0) : _MM_SHUFFLE(1, 0, 1, 0);
  constexpr int kUppersFirst = kHalfSpan == 1 ? _MM_SHUFFLE(3, 1, 2, 0) : _MM_SHUFFLE(3, 2, 1, 0);  // Its own inverse.
  const __m128i twiddles_for_re = _mm_shuffle_epi32(Load(for_re), kRepeated);
  const __m128i twiddles_for_im = _mm_shuffle_epi32(Load(for_im), kRepeated);
  for (int16_t* at = data; at < data + 2 * points; at += 16) {
    const __m128i first = _mm_shuffle_epi32(Load(at), kUppersFirst);
    const __m128i second = _mm_shuffle_epi32(Load(at + 8), kUppersFirst);
    __m128i upper = _mm_unpacklo_epi64(first, second);
    __m128i lower = _mm_unpackhi_epi64(first, second);
    butterflies(upper, lower, twiddles_for_re, twiddles_for_im);
    Store(at, _mm_shuffle_epi32(_mm_unpacklo_epi64(upper, lower), kUppersFirst));
    Store(at + 8, _mm_shuffle_epi32(_mm_unpackhi_epi64(upper, lower), kUppersFirst));
  }
}

/// One radix-2 stage over butterflies `half_span` points apart, its results divided by 2^shift.
template <int kSign, bool kAccurate>
void RunStage(int16_t* data, int points, int half_span, int shift) {
  constexpr int kMinPoints = 8;
  if (points < kMinPoints) {
    std::array<int16_t, 2 * kMinPoints> padded{};
    std::copy_n(data, 2 * points, padded.begin());
    RunStage<kSign, kAccurate>(padded.data(), kMinPoints, half_span, shift);
    std::copy_n(padded.begin(), 2 * points, data);
    return;
  }

  const Butterflies<kAccurate> butterflies(shift);
  const int stride = 2 * half_span;
  const int16_t* const for_re = &kTwiddlesQ15<kSign>.for_re[stride];
  const int16_t* const for_im = &kTwiddlesQ15<kSign>.for_im[stride];
  if (half_span == 1) return RunNarrowStage<1>(data, points, butterflies, for_re, for_im);
  if (half_span == 2) return RunNarrowStage<2>(data, points, butterflies, for_re, for_im);
  for (int16_t* block = data; block < data + 2 * points; block += 2 * stride) {
    for (int i = 0; i < stride; i += 8) {
      __m128i upper = Load(block + i);
      __m128i lower = Load(block + stride + i);
      butterflies(upper, lower, Load(for_re + i), Load(for_im + i));
      Store(block + i, upper);
      Store(block + stride + i, lower);
    }
  }
}

template <int kSign>
auto StageForMode(int mode) {
  return mode == kSigLibFftFast ? RunStage<kSign, false> : RunStage<kSign, true>;
}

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
  for (int stage = 0; stage < order; ++stage) StageForMode<-1>(mode)(complex_data, 1 << order, 1 << stage, 1);
  return 0;
}

int SigLib_InverseFftInPlace(int16_t* complex_data, int order, int mode) {
  if (!IsValidOrder(order)) return -1;
  int total_shift = 0;
  for (int stage = 0; stage < order; ++stage) {
    const int shift = ShiftToAvoidOverflow(complex_data, 1 << order);
    StageForMode<+1>(mode)(complex_data, 1 << order, 1 << stage, shift);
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
