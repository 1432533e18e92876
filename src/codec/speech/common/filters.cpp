/*
 * Runs the speech codec's fixed-point filters over blocks of samples. The biquads, the band split
 * and the synthesis carry their state from call to call, so consecutive blocks must come in order
 * with the same state object. The two prediction-error filters start from silence each time and
 * share one implementation.
 */
#include "codec/speech/common/filters.h"

#include <algorithm>

namespace varadid::speech {
namespace {

// The largest `n` that the arrays below can hold; callers have to keep to it.
constexpr int kMaxResidualLength = 2 * kMaxFrameLength + kMaxSubframeLength;

/// Sets each output to `subtract(sample, prediction)` in Q12, rounded.
template <typename Subtract>
void FilterFromRest(const int16_t* in, const LpcQ12& lpc_q12, int16_t* out, int n, int order, Subtract subtract) {
  // The zeros in front stand for the samples before the block, so `x[i - 1 - tap]` stays inside
  // the array as long as `order` is at most kMaxLpcOrder. As the input is copied first, `out` may
  // be the same buffer as `in`.
  std::array<int16_t, kMaxLpcOrder + kMaxResidualLength> padded;
  std::fill_n(padded.begin(), kMaxLpcOrder, 0);
  int16_t* const x = std::copy_n(in, n, padded.data() + kMaxLpcOrder) - n;

  // One tap at a time over the whole block, so that the loops run on vectors.
  std::array<int32_t, kMaxResidualLength> prediction_q12;
  std::fill_n(prediction_q12.begin(), n, 0);
  for (int tap = 0; tap < order; ++tap) {
    for (int i = 0; i < n; ++i) prediction_q12[i] = mlabb(prediction_q12[i], x[i - 1 - tap], lpc_q12[tap]);
  }
  // With a single tap of 2048, one half in Q12, the input 100, 100 gives 100, 50.
  for (int i = 0; i < n; ++i) out[i] = sat16(rshr(subtract(x[i] << 12, prediction_q12[i]), 12));
}

}  // namespace

void SpeechCodec_Biquad(const int16_t* in, const Biquad<int16_t>& filter_q13, FilterState& state, int16_t* out, int n) {
  const auto [b, a] = filter_q13;
  auto [s0, s1] = state;
  for (int i = 0; i < n; ++i) {
    const int32_t x = in[i];
    const int32_t y_q13 = mlabb(s0, x, b[0]);
    // A product of two Q13 values shifted down by 16 is Q10; the shift by 3 brings it back to the
    // Q13 of the state.
    s0 = WrappingAdd32(s1, x * b[1], mulwb(y_q13, -a[0]) << 3);
    s1 = mlabb(mulwb(y_q13, -a[1]) << 3, x, b[2]);
    out[i] = sat16(rshr(y_q13, 13) + 1);
  }
  state = {s0, s1};
}

void SpeechCodec_BiquadAlt(const int16_t* in, const Biquad<int32_t>& filter_q28, FilterState& state, int16_t* out,
                           int n) {
  const auto [b, a] = filter_q28;
  const auto feedback = [](int32_t y_q14, int32_t a_q28) {
    // The Q28 coefficient is too wide for the 16-bit factor of mulwb(), so its low 14 bits and the
    // rest are multiplied separately. Both parts end in Q12, the format of the state. The upper
    // part fits 16 bits only for coefficients of magnitude below 2.
    return mlawb(rshr(mulwb(y_q14, -a_q28 & 0x3FFF), 14), y_q14, -a_q28 >> 14);
  };
  auto [s0, s1] = state;
  for (int i = 0; i < n; ++i) {
    const int32_t x = in[i];
    const int32_t y_q14 = mlawb(s0, b[0], x) << 2;
    s0 = WrappingAdd32(s1, feedback(y_q14, a[0]), mulwb(b[1], x));
    s1 = mlawb(feedback(y_q14, a[1]), b[2], x);
    // Rounds up: 16384 gives 1 and 16385 gives 2.
    out[i] = sat16(WrappingAdd32(y_q14, kOneQ14 - 1) >> 14);
  }
  state = {s0, s1};
}

// Splits the input into two bands at half the rate, `n / 2` samples each. Each pair is read before
// its outputs are written, so `low` may share the buffer of `in`.
void SpeechCodec_AnaFiltBank1(const int16_t* in, FilterState& state, int16_t* low, int16_t* high, int n) {
  constexpr int32_t kEvenQ16 = kOneQ16 - 24290;
  constexpr int32_t kOddQ16 = 10788;
  for (int i = 0; i < n / 2; ++i) {
    const int32_t even_q10 = AllPass(in[2 * i] << 10, state[0], kEvenQ16);
    const int32_t odd_q10 = AllPass(in[2 * i + 1] << 10, state[1], kOddQ16);
    // Shifts by 10 for the Q10 format and by 1 more to halve the sum. Two branches that both hold
    // 100 give 100 in the low band and 0 in the high one.
    low[i] = sat16(rshr(odd_q10 + even_q10, 11));
    high[i] = sat16(rshr(odd_q10 - even_q10, 11));
  }
}

void SpeechEnc_MaFilter(const int16_t* in, const LpcQ12& lpc_q12, int16_t* out, int n, int order) {
  FilterFromRest(in, lpc_q12, out, n, order, [](int32_t a, int32_t b) { return WrappingSub32(a, b); });
}

// Differs from SpeechEnc_MaFilter() on overflow: the subtraction saturates here and wraps there.
void SpeechEnc_LpcResidual(const int16_t* in, const LpcQ12& lpc_q12, int16_t* out, int n, int order) {
  FilterFromRest(in, lpc_q12, out, n, order, [](int32_t a, int32_t b) { return subSat32(a, b); });
}

void SpeechCodec_LpcSynthesis(const int16_t* in, const LpcQ12& lpc_q12, int32_t gain_q26, SynthesisState& state,
                              int16_t* out, int n, int order) {
  std::array<int32_t, kMaxLpcOrder + kMaxFrameLength> history_q14;
  // Earlier outputs come first, so that the first samples have a full past to predict from. `n`
  // may be at most kMaxFrameLength.
  int32_t* next = std::ranges::copy(state, history_q14.data()).out;
  for (int i = 0; i < n; ++i) {
    int32_t prediction_q10 = 0;
    for (int tap = 0; tap < order; ++tap) prediction_q10 = mlawb(prediction_q10, next[-1 - tap], lpc_q12[tap]);
    // Both terms are Q10: Q14 times Q12 and Q26 times a plain sample, each shifted down by 16. The
    // feedback uses this value and not the rounded 16-bit output, and so keeps its fraction.
    const int32_t value_q10 = addSat32(prediction_q10, mulwb(gain_q26, in[i]));
    out[i] = sat16(rshr(value_q10, 10));
    *next++ = lshiftSat32(value_q10, 4);
  }
  // Even if `n` is smaller than kMaxLpcOrder this is a full state, as the older entries still lie
  // in front.
  std::copy(next - kMaxLpcOrder, next, state.begin());
}

}  // namespace varadid::speech
