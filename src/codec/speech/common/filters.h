#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/common/arithmetic.h"
#include "codec/speech/common/frame.h"

/// The short filters that the stages of the codec share. Unless one says otherwise, `out` may be `in`.
namespace varadid::speech {

using FilterState = std::array<int32_t, 2>;

/// y = b0 x + b1 x[-1] + b2 x[-2] - a0 y[-1] - a1 y[-2].
template <typename T>
struct Biquad {
  std::array<T, 3> b;
  std::array<T, 2> a;
};

/// Every output sample is one above the rounded value, so silence comes out as ones.
void SpeechCodec_Biquad(const int16_t* in, const Biquad<int16_t>& filter_q13, FilterState& state, int16_t* out, int n);

/// Precise enough for poles close to the unit circle.
void SpeechCodec_BiquadAlt(const int16_t* in, const Biquad<int32_t>& filter_q28, FilterState& state, int16_t* out,
                           int n);

/// One sample through the first-order all-pass (c + 1/z) / (1 + c/z), for a c between 0 and 1.
constexpr int32_t AllPass(int32_t in, int32_t& state, int32_t coefficient_q16) {
  const int32_t feed = mulww(in - state, coefficient_q16);
  const int32_t out = state + feed;
  state = in + feed;
  return out;
}

/// Splits `n` samples into two bands of n / 2 each. `low` may be `in`.
void SpeechCodec_AnaFiltBank1(const int16_t* in, FilterState& state, int16_t* low, int16_t* high, int n);

/// The prediction residual of a signal that starts from rest; `n` is at most two frames and a subframe. The sum wraps.
void SpeechEnc_MaFilter(const int16_t* in, const LpcQ12& lpc_q12, int16_t* out, int n, int order);

/// The same, except that the difference between sample and prediction saturates.
void SpeechEnc_LpcResidual(const int16_t* in, const LpcQ12& lpc_q12, int16_t* out, int n, int order);

/// The latest outputs of a synthesis filter in Q14, the newest last.
using SynthesisState = std::array<int32_t, kMaxLpcOrder>;

/// All-pole synthesis of a scaled excitation of at most one frame; saturates.
void SpeechCodec_LpcSynthesis(const int16_t* in, const LpcQ12& lpc_q12, int32_t gain_q26, SynthesisState& state,
                              int16_t* out, int n, int order);

inline void SpeechCodec_LpcSynthesis16(const int16_t* in, const LpcQ12& lpc_q12, int32_t gain_q26,
                                       SynthesisState& state, int16_t* out, int n) {
  SpeechCodec_LpcSynthesis(in, lpc_q12, gain_q26, state, out, n, kMaxLpcOrder);
}

}  // namespace varadid::speech
