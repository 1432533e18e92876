#include "codec/speech/encoder/gain_finishing.h"

#include "codec/speech/common/gains.h"

namespace varadid::speech {
namespace {

/// Fine steps are cheap in a well-predicted frame: up to half the gain goes, a quarter at a coding gain of 12 dB.
void LowerGainsOfPeriodicFrame(SpeechEncFrame& frame) {
  const int32_t cut_q16 = SpeechCodec_SigmoidQ15(rshr(frame.ltpPredCodGainQ7 - 12 * 128, 4));
  for (int32_t& gain_q16 : frame.gainsQ16) gain_q16 = mlawb(gain_q16, gain_q16, -cut_q16);
}

int32_t ToWhole(int32_t value, int q) {
  if (q > 0) return q < 32 ? rshr(value, q) : 0;
  return SaturatingShiftLeft32(value, -q);
}

/// sqrt(gain^2 + energy).
int32_t AddEnergyToGainQ16(int32_t gain_q16, int32_t energy) {
  const int32_t squared = addSat32(energy, smmul(gain_q16, gain_q16));
  if (squared >= kInt16Max) return lshiftSat32(SpeechEnc_SqrtApprox(squared), 16);
  return lshiftSat32(SpeechEnc_SqrtApprox(mlaww(energy << 16, gain_q16, gain_q16)), 8);
}

/// A soft limit on the size of the pulses: the gains grow with the residual that they will have to carry.
void LimitGainsByResidual(SpeechEncFrame& frame, int subframe_length) {
  constexpr int32_t kCeilingDbQ7 = 70 * 128;
  constexpr int32_t kOctavesPerDbQ16 = 21627;
  const int32_t share_q16 =
      SpeechCodec_Log2Lin(mulwb(kCeilingDbQ7 - frame.currentSnrDbQ7, kOctavesPerDbQ16)) / subframe_length;
  for (int k = 0; k < kSubframes; ++k) {
    const int32_t energy = ToWhole(mulww(frame.resNrg[k], share_q16), frame.resNrgQ[k]);
    frame.gainsQ16[k] = AddEnergyToGainQ16(frame.gainsQ16[k], energy);
  }
}

/// 1.2 - 0.05 paths - 0.3 activity - 0.2 input quality - 0.1 coding quality + 1.5 offset.
int32_t LambdaQ10(const SpeechEncState& state, const SpeechEncFrame& frame) {
  return 1229 - 50 * state.nStatesDelayedDecision + mulwb(-78642, state.speechActivityQ8) +
         mulwb(-818, frame.inputQualityQ14) + mulwb(-409, frame.codingQualityQ14) +
         mulwb(98304, frame.QuantizationOffsetQ10());
}

}  // namespace

void SpeechEnc_FinishGains(SpeechEncState& state, SpeechEncFrame& frame) {
  if (frame.voiced()) {
    LowerGainsOfPeriodicFrame(frame);
    const bool well_predicted = frame.ltpPredCodGainQ7 + (frame.inputTiltQ15 >> 8) > 128;
    frame.quantOffsetType = well_predicted ? 0 : 1;
  }
  LimitGainsByResidual(frame, state.subframeLength);
  frame.gainIndices = SpeechCodec_GainsQuant(frame.gainsQ16, state.lastGainIndex, state.framesInPayload > 0);
  frame.lambdaQ10 = LambdaQ10(state, frame);
}

}  // namespace varadid::speech
