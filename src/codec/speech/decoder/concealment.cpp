/*
 * Learns pitch, filter and gains from each good frame and extends them over lost ones.
 * SpeechDec_Plc either stores the frame's parameters in `state.concealment` or synthesizes a
 * substitute from them, weakening them in place so that a longer loss fades further. The
 * substitute runs through the same long-term history and short-term filter memory as normal
 * decoding. SpeechDec_PlcGlueFrames runs after SpeechDec_Plc on every frame, measuring concealed
 * frames and ramping up the first good one that follows.
 */
#include "codec/speech/decoder/concealment.h"

#include <algorithm>
#include <utility>

#include "codec/speech/common/lpc.h"
#include "codec/speech/common/prediction.h"
#include "codec/speech/decoder/synthesis.h"

namespace varadid::speech {
namespace {

constexpr int32_t kChirpQ16 = 64880;          // 0.99 for each lost frame.
constexpr int32_t kMinPitchGainQ14 = 11469;   // 0.7
constexpr int32_t kMaxPitchGainQ14 = 15565;   // 0.95
constexpr int32_t kPitchDriftQ16 = 655;       // The lag grows by 1% a subframe.
constexpr int32_t kMinRandomScaleQ14 = 3277;  // 0.2
constexpr int32_t kMaxInverseGainQ30 = 1 << 27;
constexpr int32_t kMinInverseGainQ30 = 1 << 22;
constexpr int kNoiseSourceLength = 128;

// What is left after each subframe, in the first lost frame and in later ones; the noise by signal type.
constexpr int32_t kHarmonicDecayQ15[2] = {32440, 31130};
constexpr int32_t kRandomDecayQ15[2][2] = {{31130, 26214}, {32440, 29491}};

int32_t MaxLagQ8(const SpeechDecState& state) { return kMaxLagMs * state.internalRateKhz << 8; }

/// Takes the lag and the gain of the most periodic subframe within the last pitch period.
void LearnPitch(SpeechDecState& state, const FrameParameters& frame) {
  int32_t gain_q14 = 0;
  // Walks back from the last subframe: with a last lag of 100 and subframes of 40 samples it looks
  // at subframes 3, 2 and 1. On equal gains the later subframe wins, and if no tap sum is positive
  // the stored lag stays as it was.
  for (int back = 0; back * state.subframeLength < frame.pitchLags.back(); ++back) {
    const int k = kSubframes - 1 - back;
    if (TapSumQ14(frame.ltpCoefQ14[k]) <= gain_q14) continue;
    gain_q14 = TapSumQ14(frame.ltpCoefQ14[k]);
    state.concealment.pitchLagQ8 = frame.pitchLags[k] << 8;
  }
  // Pulls the gain into the range 0.7 to 0.95 by an integer ratio, so it lands just short of the
  // limit: 8192 becomes 8192 * 1433 >> 10 = 11464. A gain of zero stays zero. The products never
  // exceed the shifted limits, so they fit 32 bits.
  if (gain_q14 < kMinPitchGainQ14) {
    gain_q14 = (gain_q14 * ((kMinPitchGainQ14 << 10) / std::max(gain_q14, 1))) >> 10;
  } else if (gain_q14 > kMaxPitchGainQ14) {
    gain_q14 = (gain_q14 * ((kMaxPitchGainQ14 << 14) / gain_q14)) >> 14;
  }
  state.concealment.tapsQ14 = {0, 0, Wrap16(gain_q14), 0, 0};
}

void SpeechDec_PlcUpdate(SpeechDecState& state, const FrameParameters& frame) {
  ConcealmentState& plc = state.concealment;
  // SpeechDec_DecodeCore has to run before this, because it still needs the type of the frame
  // before.
  state.prevSignalType = frame.signalType;
  if (frame.voiced()) {
    LearnPitch(state, frame);
  } else {
    // The zero taps silence the long-term part, so the lag only has to be a valid distance into
    // the history.
    plc.pitchLagQ8 = MaxLagQ8(state);
    plc.tapsQ14 = {};
  }
  // The second filter covers the last two subframes, the ones next to a possible loss.
  plc.lpcQ12 = frame.predCoefQ12[1];
  plc.ltpScaleQ14 = frame.ltpScaleQ14;
  plc.gainsQ16 = frame.gainsQ16;
}

Energy ExcitationEnergy(const SpeechDecState& state, int subframe) {
  const int32_t* excitation_q10 = &state.excitationQ10[subframe * state.subframeLength];
  std::array<int16_t, kMaxSubframeLength> scaled;
  for (int i = 0; i < state.subframeLength; ++i) {
    // The excitation is stored before its gain is applied, so the gain has to go in before the
    // loudness of two subframes can be compared.
    scaled[i] = sat16(mulww(excitation_q10[i], state.concealment.gainsQ16[subframe]) >> 10);
  }
  return SpeechCodec_SumSqrShift(scaled.data(), state.subframeLength);
}

/// The excitation up to the end of the quieter of the last two subframes, which is less likely to hold a pitch pulse.
const int32_t* NoiseSourceQ10(const SpeechDecState& state) {
  const Energy third = ExcitationEnergy(state, 2);
  const Energy fourth = ExcitationEnergy(state, 3);
  // Each value stands for value << shift, so shifting each by the other's shift compares them on
  // one scale. With 1000 at shift 2 and 3000 at shift 0, 1000 < 750 is false and the fourth
  // subframe is taken, as it is on a tie.
  const bool third_is_quieter = third.value >> fourth.shift < fourth.value >> third.shift;
  const int end = (third_is_quieter ? 3 : 4) * state.subframeLength;
  return &state.excitationQ10[std::max(end - kNoiseSourceLength, 0)];
}

/// Sets the level at which the noise starts, and returns how fast it decays in this frame.
int32_t PrepareNoiseDecayQ15(SpeechDecState& state) {
  ConcealmentState& plc = state.concealment;
  // `lostFrames` is raised only after concealment, so it is still 0 in the first lost frame; later
  // frames keep the noise level already reached.
  const int32_t decay_q15 = kRandomDecayQ15[state.prevSignalType][state.lostFrames > 0];
  if (state.lostFrames > 0) return decay_q15;

  if (state.prevSignalType == kVoiced) {
    // The noise fills what the pitch leaves over: taps summing to 11464 leave 16384 - 11464 =
    // 4920, while 15563 would leave 821 and is lifted to 3277.
    plc.randomScaleQ14 = (std::max(kMinRandomScaleQ14, kOneQ14 - TapSumQ14(plc.tapsQ14)) * plc.ltpScaleQ14) >> 14;
    return decay_q15;
  }
  // Noise through a strongly resonant filter would sound like a tone, so it is faded faster.
  plc.randomScaleQ14 = kOneQ14;
  const int32_t inverse_gain_q30 = SpeechCodec_LpcInversePredGain(plc.lpcQ12, state.lpcOrder).gain_q30;
  // At the upper clamp, 1/8 in Q30, the decay passes unchanged; at the lower one, 1/256, it is
  // divided by 32, so 32440 becomes 1013.
  return mulwb(std::clamp(inverse_gain_q30, kMinInverseGainQ30, kMaxInverseGainQ30) << 3, decay_q15) >> 14;
}

void SpeechDec_PlcConceal(SpeechDecState& state, FrameParameters& frame, std::span<int16_t> signal) {
  ConcealmentState& plc = state.concealment;
  int32_t* history_q16 = &state.ltpHistoryQ16[state.frameLength];
  // The previous frame moves to the front half before the loop writes the new one over the back
  // half.
  std::copy_n(history_q16, state.frameLength, state.ltpHistoryQ16.begin());
  // The stored filter itself is changed, so the damping adds up: about 0.97 after three lost
  // frames. It comes before PrepareNoiseDecayQ15, which judges the damped filter.
  SpeechCodec_BwExpander(plc.lpcQ12, state.lpcOrder, kChirpQ16);

  const int32_t* const noise_q10 = NoiseSourceQ10(state);
  const int32_t harmonic_decay_q15 = kHarmonicDecayQ15[state.lostFrames > 0];
  const int32_t noise_decay_q15 = PrepareNoiseDecayQ15(state);

  auto out = signal.begin();
  for (int k = 0; k < kSubframes; ++k) {
    const int lag = rshr(plc.pitchLagQ8, 8);
    std::array<int32_t, kMaxSubframeLength> storage;
    const auto subframe_q10 = std::span(storage).first(state.subframeLength);
    for (int32_t& value_q10 : subframe_q10) {
      plc.randomSeed = NextRandom(plc.randomSeed);
      const int32_t random_q10 = noise_q10[(plc.randomSeed >> 25) & (kNoiseSourceLength - 1)];
      // Both parts are brought to Q10. The sum goes back into the history at once, so a lag
      // shorter than the subframe repeats samples just made.
      value_q10 =
          (mulwb(random_q10, plc.randomScaleQ14) << 2) + rshr(PredictLongTerm(history_q16, lag, plc.tapsQ14), 4);
      *history_q16++ = value_q10 << 6;
    }
    SpeechDec_ShortTermSynthesis(subframe_q10, state.lpcStateQ14, plc.lpcQ12, state.lpcOrder);
    for (const int32_t value_q10 : subframe_q10) *out++ = ToOutputSample(value_q10, plc.gainsQ16.back());

    // At 32440 a tap keeps about 0.96 of its value over the four subframes of the first lost
    // frame, and at 31130 about 0.81 over each later one.
    for (int16_t& tap_q14 : plc.tapsQ14) tap_q14 = Wrap16((tap_q14 * harmonic_decay_q15) >> 15);
    plc.randomScaleQ14 = (plc.randomScaleQ14 * noise_decay_q15) >> 15;
    // A lag of 100 is 25600 in Q8 and grows to 25855, which rounds to 101; the cap keeps it within
    // the longest lag.
    plc.pitchLagQ8 = std::min(mlawb(plc.pitchLagQ8, plc.pitchLagQ8, kPitchDriftQ16), MaxLagQ8(state));
  }
  // SpeechDec_DecodeFrame keeps the last of these as `prevLag`, from which a following unvoiced
  // frame lets the pitch ring on.
  frame.pitchLags.fill(rshr(plc.pitchLagQ8, 8));
}

void FadeIn(std::span<int16_t> signal, Energy from, Energy to) {
  // Energies can only be compared under one shift, so the one with the smaller shift is scaled
  // down to match the other.
  const int shift = std::max(from.shift, to.shift);
  const int32_t concealed = from.value >> (shift - from.shift);
  const int32_t decoded = to.value >> (shift - to.shift);
  if (decoded <= concealed) return;

  constexpr int32_t kOneQ12 = 1 << 12;
  const int zeros = clz(concealed);
  // Energy goes with the square of amplitude, hence the root. For 1 << 20 against 1 << 22 this
  // gives (1 << 30) / 256 = 1 << 22, a quarter in Q24, and a starting gain of about 2048, or one
  // half.
  const int32_t ratio_q24 = (concealed << (zeros - 1)) / std::max(decoded >> std::max(25 - zeros, 0), 1);
  int32_t gain_q12 = SpeechEnc_SqrtApprox(ratio_q24);
  // The division rounds down: from 2048 over 320 samples the step is 6 and the ramp ends near
  // 3968, just below one.
  const int32_t slope_q12 = (kOneQ12 - gain_q12) / Wrap32(signal.size());
  for (int16_t& sample : signal) {
    sample = sat16((gain_q12 * sample) >> 12);
    gain_q12 = std::min(gain_q12 + slope_q12, kOneQ12);
  }
}

}  // namespace

void SpeechDec_PlcReset(SpeechDecState& state) { state.concealment.pitchLagQ8 = state.frameLength / 2; }

void SpeechDec_Plc(SpeechDecState& state, FrameParameters& frame, std::span<int16_t> signal, bool lost) {
  // The stored rate starts at zero, so the first frame resets too. Good and lost frames both pass
  // here.
  if (state.concealment.rateKhz != state.internalRateKhz) {
    SpeechDec_PlcReset(state);
    state.concealment.rateKhz = state.internalRateKhz;
  }
  if (lost) {
    SpeechDec_PlcConceal(state, frame, signal);
    state.lostFrames = addPosSat32(state.lostFrames, 1);
  } else {
    SpeechDec_PlcUpdate(state, frame);
  }
}

void SpeechDec_PlcGlueFrames(SpeechDecState& state, std::span<int16_t> signal) {
  ConcealmentState& plc = state.concealment;
  // After the exchange `lastFrameLost` describes this frame and `follows_loss` the one before.
  // Each lost frame overwrites the energy, so the ramp starts from the level of the last one.
  const bool follows_loss = std::exchange(plc.lastFrameLost, state.lostFrames != 0);
  if (plc.lastFrameLost) {
    plc.concealedEnergy = SpeechCodec_SumSqrShift(signal.data(), state.frameLength);
  } else if (follows_loss) {
    FadeIn(signal, plc.concealedEnergy, SpeechCodec_SumSqrShift(signal.data(), state.frameLength));
  }
}

}  // namespace varadid::speech
