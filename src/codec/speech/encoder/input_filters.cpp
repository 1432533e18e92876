/*
 * Filters the input ahead of the analysis. The high-pass follows a running estimate of the lowest
 * pitch, kept as a logarithm in two smoothers: the first moves only after voiced frames, the
 * second trails it on every frame. The low-pass works only during a bandwidth transition, when a
 * frame counter selects a position between tabulated filters. Both keep their filter memory in the
 * encoder state, so frames must pass through in order.
 */
#include "codec/speech/encoder/input_filters.h"

#include <algorithm>

namespace varadid::speech {
namespace {

constexpr int32_t kMinCutoffHz = 80;
constexpr int32_t kMaxCutoffHz = 150;
// The lower cut-off as a logarithm: log2(80) * 128.
constexpr int32_t kMinCutoffLogQ7 = 809;

/// From the widest to the narrowest.
constexpr Biquad<int32_t> kTransitionFiltersQ28[] = {
    {{250767114, 501534038, 250767114}, {506393414, 239854379}},
    {{209867381, 419732057, 209867381}, {411067935, 169683996}},
    {{170987846, 341967853, 170987846}, {306733530, 116694253}},
    {{131531482, 263046905, 131531482}, {185807084, 77959395}},
    {{89306658, 178584282, 89306658}, {35497197, 57401098}},
};
constexpr int kNarrowestRow = std::size(kTransitionFiltersQ28) - 1;

void TrackLowestPitch(SpeechEncState& state, int32_t quality_q15) {
  constexpr int32_t kNeutralQualityQ15 = 19661;  // 0.6
  constexpr int32_t kMaxStepQ7 = 51;             // 0.4 octaves
  // At 16 kHz a lag of 160 samples gives 100 Hz. The 16 fraction bits still fit at 24 kHz, about
  // 1.57e9, and come off as 16 octaves after the logarithm. The lag must not be zero, hence the
  // call only after a voiced frame.
  const int32_t pitch_hz_q16 = (state.internalRateKhz * 1000 << 16) / state.prevLag;
  int32_t log_q7 = SpeechCodec_Lin2Log(pitch_hz_q16) - 16 * 128;

  // The cleaner the input, the less there is to cut.
  log_q7 -= mulwb(mulwb(quality_q15 << 2, quality_q15), log_q7 - kMinCutoffLogQ7);
  // Noisy input pushes the estimate up, by 38 or 0.3 octaves at quality 0; quality above 0.6 pulls
  // it down.
  log_q7 += (kNeutralQualityQ15 - quality_q15) >> 9;

  // Falling faster than rising keeps the smoother near the minimum.
  const int32_t distance_q7 = log_q7 - (state.hpSmooth1Q15 >> 8);
  const int32_t step_q7 = std::clamp(distance_q7 < 0 ? 3 * distance_q7 : distance_q7, -kMaxStepQ7, kMaxStepQ7);
  // Weighting by activity keeps near-silent frames from moving the estimate; at full activity a
  // capped step shifts it by about 0.08 octaves.
  state.hpSmooth1Q15 = mlawb(state.hpSmooth1Q15, (state.speechActivityQ8 << 1) * step_q7, 6554);
}

/// r (1 - 1/z)^2 over the pole pair r e^(+-j fc), with r = 1 - 0.92 fc.
Biquad<int32_t> DesignHighpassQ28(int32_t pitch_hz, int rate_khz) {
  constexpr int32_t kRadiansPerHzAtOneKhzQ19 = 1482;  // 0.45 of the pitch.
  const int32_t cutoff_q19 = kRadiansPerHzAtOneKhzQ19 * pitch_hz / rate_khz;
  const int32_t radius_q28 = (1 << 28) - 471 * cutoff_q19;
  // The cosine is approximated by 1 - fc^2 / 2, which makes the middle pole tap r (fc^2 - 2). Two
  // Q22 factors and the shift of 16 in the product give Q28.
  const int32_t radius_q22 = radius_q28 >> 6;
  return {{radius_q28, -2 * radius_q28, radius_q28},
          {mulww(radius_q22, mulww(cutoff_q19, cutoff_q19) - (2 << 22)), mulww(radius_q22, radius_q22)}};
}

/// Starts from the nearer end, since the multiplier has only 15 bits and a sign.
int32_t Between(int32_t from, int32_t to, int32_t fraction_q16) {
  // Exactly one half, 32768, does not fit the signed multiplier from either end, so it is
  // averaged.
  if (fraction_q16 == kOneQ15) return (from + to) >> 1;
  return fraction_q16 < kOneQ15 ? Approach(from, to, fraction_q16) : Approach(to, from, kOneQ16 - fraction_q16);
}

Biquad<int32_t> SpeechEnc_TransitionTaps(int row, int32_t fraction_q16) {
  // The last row has no successor to blend with.
  if (row >= kNarrowestRow) return kTransitionFiltersQ28[kNarrowestRow];
  Biquad<int32_t> filter = kTransitionFiltersQ28[row];
  const Biquad<int32_t>& next = kTransitionFiltersQ28[row + 1];
  for (size_t i = 0; i < filter.b.size(); ++i) filter.b[i] = Between(filter.b[i], next.b[i], fraction_q16);
  for (size_t i = 0; i < filter.a.size(); ++i) filter.a[i] = Between(filter.a[i], next.a[i], fraction_q16);
  return filter;
}

}  // namespace

void SpeechEnc_AdaptiveHighpass(SpeechEncState& state, SpeechEncFrame& frame, int16_t* out, const int16_t* in) {
  if (state.prevSignalType == kVoiced) TrackLowestPitch(state, frame.inputQualityBandsQ15[0]);
  state.hpSmooth2Q15 = Approach(state.hpSmooth2Q15, state.hpSmooth1Q15, 983);
  frame.pitchFreqLowHz = std::clamp(SpeechCodec_Log2Lin(state.hpSmooth2Q15 >> 8), kMinCutoffHz, kMaxCutoffHz);
  SpeechCodec_BiquadAlt(in, DesignHighpassQ28(frame.pitchFreqLowHz, state.internalRateKhz), state.highpassState, out,
                        state.frameLength);
}

void SpeechEnc_TransitionLowpass(BandwidthTransition& transition, int16_t* out, const int16_t* in, int length) {
  if (transition.transitionFrame == 0) {
    std::copy_n(in, length, out);
    return;
  }
  const bool narrowing = transition.transitionMode == BandwidthTransition::kNarrowing;
  const int frames = narrowing ? kNarrowingFrames : kWideningFrames;
  const int steps_from_widest = narrowing ? transition.transitionFrame : frames - transition.transitionFrame;
  // Narrowing advances by 2048 a frame, so frame 64 lands on row 2 with fraction 0; widening
  // advances by 1024 in the other direction.
  const int32_t row_q16 = steps_from_widest * ((kNarrowestRow << 16) / frames);
  // The counter stops at the end value, so the final filter stays in use until the transition is
  // reset elsewhere.
  if (transition.transitionFrame < frames) ++transition.transitionFrame;
  SpeechCodec_BiquadAlt(in, SpeechEnc_TransitionTaps(row_q16 >> 16, row_q16 & 0xFFFF), transition.transitionState, out,
                        length);
}

}  // namespace varadid::speech
