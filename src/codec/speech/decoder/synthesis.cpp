/*
 * Rebuilds samples from decoded pulses, one subframe at a time. The excitation of the whole frame
 * is made first and stays in the state, where concealment and comfort noise later read it. Each
 * subframe then gets its long-term prediction, passes the short-term filter and is scaled by its
 * gain into the back half of `outputBuffer`, where later subframes can draw on it. The short-term
 * filter is shared with concealment, so its memory carries over between lost and good frames.
 */
#include "codec/speech/decoder/synthesis.h"

#include <algorithm>

#include "codec/speech/common/prediction.h"

namespace varadid::speech {
namespace {

void BuildExcitation(SpeechDecState& state, const SpeechDecFrame& frame) {
  const int32_t offset_q10 = frame.QuantizationOffsetQ10();
  int32_t seed = frame.seed;
  for (int i = 0; i < state.frameLength; ++i) {
    seed = NextRandom(seed);
    state.excitationQ10[i] = ApplyDither((frame.pulses[i] << 10) + offset_q10, seed);
    // Adding the pulse makes the following dither depend on the decoded data, so a single wrong
    // pulse would change the rest of the frame.
    seed = WrappingAdd32(seed, frame.pulses[i]);
  }
}

/// Lets the pitch of a concealed voiced frame ring on into an unvoiced one; returns for how many subframes.
int FadeOutConcealedPitch(const SpeechDecState& state, FrameParameters& frame) {
  // Without this the pitch would break off at the end of the loss. The single tap of 4096 is a
  // gain of one quarter, and it lasts for the first two subframes.
  if (state.lostFrames == 0 || state.prevSignalType != kVoiced) return 0;
  frame.pitchLags.fill(state.prevLag);
  frame.ltpCoefQ14.fill({0, 0, kOneQ14 / 4, 0, 0});
  return kSubframes / 2;
}

void AddLongTermPrediction(std::span<int32_t> signal_q10, int32_t* history_q16, int lag, const LtpTapsQ14& taps_q14) {
  for (int32_t& value_q10 : signal_q10) {
    // Each result enters the history before the next is predicted, as a lag shorter than the
    // subframe reaches back to samples made in this loop.
    value_q10 += rshr(PredictLongTerm(history_q16, lag, taps_q14), 4);
    *history_q16++ = value_q10 << 6;
  }
}

}  // namespace

void SpeechDec_DecodeCore(SpeechDecState& state, const SpeechDecFrame& frame, int16_t* out) {
  BuildExcitation(state, frame);
  // The fade-out sets lags and taps in this copy, so the caller's frame still reads as unvoiced
  // when concealment learns from it.
  FrameParameters parameters = frame;
  const int voiced_subframes = frame.voiced() ? kSubframes : FadeOutConcealedPitch(state, parameters);

  for (int k = 0; k < kSubframes; ++k) {
    const int start = k * state.subframeLength;
    int16_t* const output = &state.outputBuffer[state.frameLength + start];
    std::array<int32_t, kMaxSubframeLength> storage;
    const auto signal_q10 = std::span(storage).first(state.subframeLength);
    std::copy_n(&state.excitationQ10[start], state.subframeLength, signal_q10.begin());

    const GainStep gain = StepGain(frame.gainsQ16[k], state.prevInvGainQ16);
    if (k < voiced_subframes) {
      int32_t* const history_q16 = &state.ltpHistoryQ16[state.frameLength + start];
      PrepareLongTermHistory(parameters, k, state.lpcOrder, gain, output, history_q16);
      AddLongTermPrediction(signal_q10, history_q16, parameters.pitchLags[k], parameters.ltpCoefQ14[k]);
    }
    // The filter memory is kept relative to the gain, so it is rescaled when the gain steps;
    // otherwise the old ringing would jump in level.
    ScaleInPlace(state.lpcStateQ14, gain.adjustment_q16);
    // There are two filters per frame: k / 2 gives the first to subframes 0 and 1 and the second
    // to 2 and 3.
    SpeechDec_ShortTermSynthesis(signal_q10, state.lpcStateQ14, frame.predCoefQ12[k / 2], state.lpcOrder);
    for (int i = 0; i < state.subframeLength; ++i) output[i] = ToOutputSample(signal_q10[i], frame.gainsQ16[k]);
  }
  std::copy_n(&state.outputBuffer[state.frameLength], state.frameLength, out);
}

void SpeechDec_ShortTermSynthesis(std::span<int32_t> signal_q10, SynthesisState& state_q14, const LpcQ12& lpc_q12,
                                  int order) {
  // The saved memory and the new outputs lie in one run, so the predictor can look back across the
  // start of the subframe.
  std::array<int32_t, kMaxLpcOrder + kMaxSubframeLength> history_q14;
  int32_t* next = std::ranges::copy(state_q14, history_q14.data()).out;
  for (int32_t& value_q10 : signal_q10) {
    value_q10 = WrappingAdd32(value_q10, PredictShortTerm(next - 1, lpc_q12, order));
    *next++ = value_q10 << 4;
  }
  // Saves the full kMaxLpcOrder values whatever the order, oldest first, which is the layout the
  // next call copies in.
  std::copy(next - kMaxLpcOrder, next, state_q14.begin());
}

}  // namespace varadid::speech
