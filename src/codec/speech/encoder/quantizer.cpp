/*
 * Turns the weighted signal into pulses with a noise-feedback loop that decodes as it goes. For
 * each subframe, the memories are first rescaled to the new step gain; then each sample is
 * predicted, rounded to a pulse, reconstructed and fed back into the filters. The output and
 * shaping buffers hold the previous frame followed by the current one, so lags can reach back
 * across the border. At the end the current frame moves to the front for the next call.
 */
#include "codec/speech/encoder/quantizer.h"

#include <algorithm>
#include <span>

#include "codec/speech/common/vectors.h"
#include "codec/speech/encoder/quantizer_loop.h"

namespace varadid::speech {
namespace {

/// Rounds, after moving half the price of a pulse towards zero.
class DeadZone {
 public:
  DeadZone(int32_t lambda_q10, int32_t offset_q10)
      : pull_q10_(lambda_q10 >> 1), zero_from_q10_(-512 - pull_q10_ + ((offset_q10 * lambda_q10) >> 10)) {}

  int32_t Pulse(int32_t wanted_q10) const {
    // With a lambda of 1024 and an offset of 100, the pull is 512 and zero spans -924 to 1024:
    // 1000 gives 0 and 1100 gives 1. Below zero, -1 is returned outright down to -2048, because
    // plain rounding would turn -1000 into 0.
    if (wanted_q10 < zero_from_q10_) return wanted_q10 < -1536 - pull_q10_ ? rshr(wanted_q10 + pull_q10_, 10) : -1;
    return wanted_q10 > 512 + pull_q10_ ? rshr(wanted_q10 - pull_q10_, 10) : 0;
  }

 private:
  int32_t pull_q10_;
  int32_t zero_from_q10_;
};

/// Shifts the newest sample into the noise-shaping filter and returns its output.
int32_t ShapeQ11(const SubframeSetup& setup, std::array<int32_t, kMaxShapingOrder>& state_q14, int32_t newest_q14) {
  int32_t sum_q11 = 0;
  for (int k = 0; k < setup.shaping_order; ++k) {
    sum_q11 = mlawb(sum_q11, newest_q14, setup.shaping_q13[k]);
    // The swap stores the newer value and picks up the older one for the next tap. This changes
    // the state, so it must run exactly once per sample.
    std::swap(state_q14[k], newest_q14);
  }
  return sum_q11;
}

void SpeechEnc_QuantizeSubframe(const SubframeSetup& setup, int position, SpeechNsqState& nsq,
                                LtpHistoryQ16& history_q16, int32_t& seed, int8_t* pulses) {
  const DeadZone dead_zone(setup.lambda_q10, setup.offset_q10);
  std::array<int32_t, kMaxLpcOrder + kMaxSubframeLength> synthesis_q14;
  // The filter memory goes in front of the new samples, so the predictor can read back from the
  // first one without a special case.
  int32_t* next = std::ranges::copy(nsq.lpcStateQ14, synthesis_q14.data()).out;

  for (int i = 0; i < setup.length; ++i, ++position) {
    seed = NextRandom(seed);
    const LongTerms long_terms(setup, &history_q16[position], &nsq.ltpShapeQ10[position]);
    const ShortTerms short_terms(setup, PredictShortTerm(next - 1, setup.lpc_q12, setup.lpc_order),
                                 ShapeQ11(setup, nsq.ar2StateQ14, next[-1]), nsq.lfArShapeQ12,
                                 nsq.ltpShapeQ10[position - 1]);
    // The same seed serves the rounding and the reconstruction, so both work with the same dither.
    const int32_t pulse = dead_zone.Pulse(short_terms.WantedQ10(setup, i, long_terms, seed));
    const Reconstruction sample = short_terms.Reconstruct(setup, pulse, long_terms, seed);

    pulses[i] = static_cast<int8_t>(pulse);
    nsq.xq[position] = ToOutputSample(sample.xq_q10, setup.gain_q16);
    *next++ = sample.xq_q10 << 4;
    nsq.lfArShapeQ12 = sample.lf_ar_q12;
    nsq.ltpShapeQ10[position] = sample.shape_q10;
    history_q16[position] = sample.residual_q10 << 6;
    // Mixing in the pulse makes the dither of later samples depend on the earlier pulses, so
    // anything that repeats the sequence must apply the same step.
    seed = WrappingAdd32(seed, pulse);
  }
  std::copy(next - kMaxLpcOrder, next, nsq.lpcStateQ14.begin());
}

}  // namespace

SubframeSetup SpeechEnc_RescaleQuantizerState(const SpeechEncState& state, const SpeechEncFrame& frame, int k,
                                              const int16_t* weighted, SpeechNsqState& nsq,
                                              LtpHistoryQ16& history_q16) {
  SubframeSetup setup = {
      .length = state.subframeLength,
      .start = k * state.subframeLength,
      .lpc_order = state.lpcOrder,
      .shaping_order = state.shapingLpcOrder,
      .voiced = frame.voiced(),
      .lag = frame.voiced() ? frame.pitchLags[k] : nsq.lagPrev,
      .lpc_q12 = frame.predCoefQ12[k / 2],
      .ltp_q14 = frame.ltpCoefQ14[k],
      .shaping_q13 = frame.ar2Q13[k],
      .harmonic_gain_q14 = frame.harmShapeGainQ14[k],
      .tilt_q14 = frame.tiltQ14[k],
      .low_shape_q14 = frame.lfShapeQ14[k],
      .gain_q16 = frame.gainsQ16[k],
      .offset_q10 = frame.QuantizationOffsetQ10(),
      .lambda_q10 = frame.lambdaQ10,
      .gain = StepGain(frame.gainsQ16[k], nsq.prevInvGainQ16),
      .target_q10 = {},
  };
  for (int i = 0; i < setup.length; ++i) {
    // A Q16 inverse gain less 6 bits is Q10 in units of the step: 100 at a gain of 10 is 100 *
    // 6554 >> 6 = 10240, or ten steps. mulbb reads only 16 bits, so the inverse gain must fit
    // them.
    setup.target_q10[i] = mulbb(weighted[setup.start + i], setup.gain.inverse_gain_q16) >> 6;
  }

  const int position = state.frameLength + setup.start;
  if (frame.voiced()) {
    PrepareLongTermHistory(frame, k, state.lpcOrder, setup.gain, &nsq.xq[position], &history_q16[position]);
  }
  if (setup.gain.adjustment_q16 != kOneQ16) {
    // Covers the one frame's length of samples right before this subframe, which are still in
    // units of the previous step.
    ScaleInPlace(std::span(nsq.ltpShapeQ10).subspan(setup.start, state.frameLength), setup.gain.adjustment_q16);
  }
  return setup;
}

void EndQuantizerFrame(const SpeechEncState& state, const SpeechEncFrame& frame, SpeechNsqState& nsq) {
  nsq.lagPrev = frame.pitchLags.back();
  // Source and target are neighbouring frames and do not overlap.
  std::copy_n(&nsq.xq[state.frameLength], state.frameLength, nsq.xq.begin());
  std::copy_n(&nsq.ltpShapeQ10[state.frameLength], state.frameLength, nsq.ltpShapeQ10.begin());
}

void SpeechEnc_QuantizeFrame(const SpeechEncState& state, SpeechEncFrame& frame, SpeechNsqState& nsq,
                             const int16_t* weighted) {
  LtpHistoryQ16 history_q16{};
  // Runs on through all subframes, as each call updates it.
  int32_t seed = frame.seed;
  for (int k = 0; k < kSubframes; ++k) {
    const SubframeSetup setup = SpeechEnc_RescaleQuantizerState(state, frame, k, weighted, nsq, history_q16);
    // These memories are in units of the step too, so they have to change with it before the first
    // sample is predicted.
    ScaleInPlace(nsq.lpcStateQ14, setup.gain.adjustment_q16);
    ScaleInPlace(nsq.ar2StateQ14, setup.gain.adjustment_q16);
    nsq.lfArShapeQ12 = mulww(setup.gain.adjustment_q16, nsq.lfArShapeQ12);
    SpeechEnc_QuantizeSubframe(setup, state.frameLength + setup.start, nsq, history_q16, seed,
                               &frame.pulses[setup.start]);
  }
  EndQuantizerFrame(state, frame, nsq);
}

}  // namespace varadid::speech
