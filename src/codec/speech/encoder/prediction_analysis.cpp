/*
 * Derives a frame's predictors from its subframe gains and measures the energy they leave. Gains
 * become weights, a voiced frame gets its long-term filter, and the signal is then copied into
 * scaled blocks with that filter's prediction removed. The short-term predictor is fitted to these
 * blocks, either once for the frame or for its second half with an interpolated first half. It is
 * then quantised, and the quantised form is run over the same blocks. The quantised NLSFs stay in
 * the state, as the starting point for the next frame's interpolation.
 */
#include "codec/speech/encoder/prediction_analysis.h"

#include <algorithm>

#include "codec/speech/common/lpc.h"
#include "codec/speech/common/vectors.h"
#include "codec/speech/encoder/burg.h"
#include "codec/speech/encoder/lpc_to_nlsf.h"
#include "codec/speech/encoder/ltp_analysis.h"
#include "codec/speech/encoder/ltp_quantizer.h"
#include "codec/speech/encoder/nlsf_quantizer.h"

namespace varadid::speech {
namespace {

constexpr int kMaxBlockLength = kMaxLpcOrder + kMaxSubframeLength;

/// What the short-term predictor is fitted to: each subframe behind `order` samples of its own history.
struct Blocks {
  int16_t* block(int k) { return &lpcInput[k * length]; }
  const int16_t* block(int k) const { return &lpcInput[k * length]; }

  // `length` counts the history too: an order of 16 and a subframe of 80 make blocks of 96. They
  // lie end to end, so neighbouring blocks can be filtered in one run.
  int order;
  int length;
  std::array<int16_t, kSubframes * kMaxBlockLength> lpcInput;
};

/// The quietest gain over each subframe's, but no less than about 1/45.
PerSubframe<int32_t> InverseGains(const PerSubframe<int32_t>& gains_q16) {
  const int32_t quietest_q16 = std::min(std::ranges::min(gains_q16), kInt32Max >> 6);
  PerSubframe<int32_t> inverses;
  for (int k = 0; k < kSubframes; ++k) {
    // In this format one is 16384: the quietest subframe gets about that, and one with twice its
    // gain about 8192. The lower bound also keeps later divisions by these values away from zero.
    inverses[k] = std::max(SpeechEnc_DivideVarQ(quietest_q16, gains_q16[k], 14), 363);
  }
  return inverses;
}

void FindLongTermPredictor(SpeechEncState& state, SpeechEncFrame& frame, const int16_t* residual,
                           const PerSubframe<int32_t>& inverse_gains_q16) {
  PerSubframe<int32_t> weights_q15;
  // Squared because the weights apply to energies: 16384 gives 2048, while half of it, 8192, gives
  // 512.
  for (int k = 0; k < kSubframes; ++k) weights_q15[k] = mulwb(inverse_gains_q16[k], inverse_gains_q16[k]) >> 1;
  SpeechEnc_LtpAnalysis(frame, residual, weights_q15, state.subframeLength);
  SpeechEnc_LtpQuantize(frame, kLtpCodebooks, state.muLtpQ8, state.ltpLowComplexity);
  SpeechEnc_LtpScaleSelect(state, frame);
}

/// The residual energies of the two subframes from `first` on.
std::array<Energy, 2> HalfFrameResidual(const Blocks& blocks, int first, const LpcQ12& lpc_q12) {
  std::array<int16_t, 2 * kMaxBlockLength> residual;
  SpeechEnc_LpcResidual(blocks.block(first), lpc_q12, residual.data(), 2 * blocks.length, blocks.order);
  // The first `order` outputs of each block are skipped. They fall on its history, and in the
  // second block they are predicted from the end of the first, which is not what preceded them in
  // the signal.
  const int length = blocks.length - blocks.order;
  return {SpeechCodec_SumSqrShift(&residual[blocks.order], length),
          SpeechCodec_SumSqrShift(&residual[blocks.length + blocks.order], length)};
}

/// a + sign b, at the coarser of their scales.
Energy Combine(Energy a, int sign, Energy b) {
  // An energy stands for value << shift. Taking {1000, 2} from {800, 4} gives 800 - 250 = 550 at
  // shift 4.
  const int shift = std::max(a.shift, b.shift);
  return {
      WrappingAdd32(ShiftRight(a.value, shift - a.shift), WrappingMul32(sign, ShiftRight(b.value, shift - b.shift))),
      shift};
}

bool IsLess(Energy a, Energy b) {
  const int shift = std::max(a.shift, b.shift);
  return ShiftRight(a.value, shift - a.shift) < ShiftRight(b.value, shift - b.shift);
}

/// Fits the subframes from `first` to the frame's end.
LpcFit FitFrom(const Blocks& blocks, int first) {
  constexpr int32_t kWhiteNoiseQ32 = 107374;  // -46 dB
  constexpr int32_t kChirpQ16 = 65533;
  LpcFit fit =
      SpeechEnc_BurgAnalysis(blocks.block(first), blocks.length, kSubframes - first, kWhiteNoiseQ32, blocks.order);
  // The chirp is just below one and shrinks later coefficients more, which damps sharp resonances
  // slightly.
  SpeechCodec_BwExpander32(fit.lpc_q16, blocks.order, kChirpQ16);
  return fit;
}

/// Takes the second half's own predictor if an interpolation towards it serves the first half better than one
/// predictor for the whole frame does.
void TryInterpolation(SpeechEncFrame& frame, const Nlsfs& previous_q15, const Blocks& blocks, const LpcFit& whole) {
  const LpcFit second_half = FitFrom(blocks, kSubframes / 2);
  frame.nlsfTargetQ15 = SpeechEnc_LpcToNlsf(second_half.lpc_q16, blocks.order);
  // The fits report a Q format, which is a negative shift. What the whole-frame fit leaves, less
  // what the second half's own fit leaves, is the most that an interpolated first half may leave
  // and still be worth it.
  Energy to_beat =
      Combine({whole.residual_energy, -whole.residual_q}, -1, {second_half.residual_energy, -second_half.residual_q});

  for (int factor_q2 = kNoInterpolationQ2 - 1; factor_q2 >= 0; --factor_q2) {
    const Nlsfs first_half_q15 = SpeechEnc_InterpolateNlsf(previous_q15, frame.nlsfTargetQ15, factor_q2);
    const auto [first, second] = HalfFrameResidual(blocks, 0, SpeechCodec_Nlsf2AStable(first_half_q15, blocks.order));
    const Energy energy = Combine(first, 1, second);
    if (!IsLess(energy, to_beat)) continue;
    // Each success lowers the bar, so the factor with the least energy remains. On a tie the
    // larger factor stays, having been tried first.
    to_beat = energy;
    frame.nlsfInterpQ2 = factor_q2;
  }
}

void SpeechEnc_LpcAnalysis(SpeechEncFrame& frame, const Nlsfs& previous_q15, bool may_interpolate,
                           const Blocks& blocks) {
  const LpcFit whole = FitFrom(blocks, 0);
  frame.nlsfInterpQ2 = kNoInterpolationQ2;
  if (may_interpolate) TryInterpolation(frame, previous_q15, blocks, whole);
  // A failed trial leaves the second half's NLSFs in the frame, so they have to be replaced by
  // those of the whole frame.
  if (!frame.interpolated()) frame.nlsfTargetQ15 = SpeechEnc_LpcToNlsf(whole.lpc_q16, blocks.order);
}

/// What the quantised predictors leave of each subframe, with the blocks' scaling undone.
void SpeechEnc_ResidualEnergies(SpeechEncFrame& frame, const Blocks& blocks,
                                const PerSubframe<int32_t>& inverse_gains_q16) {
  int k = 0;
  for (const LpcQ12& lpc_q12 : frame.predCoefQ12) {
    for (const Energy& energy : HalfFrameResidual(blocks, k, lpc_q12)) {
      // The blocks were scaled by the inverse gain, so energies need the square of the gain: 16384
      // gives a gain of 4 and an energy 16 times as large.
      const int32_t gain = kOneQ16 / inverse_gains_q16[k];
      const int32_t normalized_gain = gain << Headroom(gain);
      frame.resNrg[k] = smmul(smmul(normalized_gain, normalized_gain), energy.value << Headroom(energy.value));
      // The gain's shift counts twice because the gain is squared, and the two smmul calls drop 32
      // bits each, 64 in all.
      frame.resNrgQ[k] = Headroom(energy.value) + 2 * Headroom(gain) - 64 - energy.shift;
      ++k;
    }
  }
}

}  // namespace

void SpeechEnc_PredictionAnalysis(SpeechEncState& state, SpeechEncFrame& frame, const int16_t* residual) {
  const PerSubframe<int32_t> inverse_gains_q16 = InverseGains(frame.gainsQ16);
  if (frame.voiced()) FindLongTermPredictor(state, frame, residual, inverse_gains_q16);

  Blocks blocks;
  blocks.order = state.lpcOrder;
  blocks.length = state.lpcOrder + state.subframeLength;
  for (int k = 0; k < kSubframes; ++k) {
    // Starts `lpcOrder` samples early, so the first subframe needs that many valid samples in
    // front of the frame.
    const int16_t* const x = state.FrameStart() + k * state.subframeLength - state.lpcOrder;
    if (frame.voiced()) {
      SpeechEnc_LtpResidual(blocks.block(k), x, frame, k, inverse_gains_q16[k], blocks.length);
    } else {
      SpeechEnc_ScaleCopy16(blocks.block(k), x, inverse_gains_q16[k], blocks.length);
    }
  }

  // A reference into the state: the analysis must read the previous frame's NLSFs through it
  // before the quantiser's result overwrites them.
  Nlsfs& previous_q15 = state.prediction.prevNlsfQ15;
  SpeechEnc_LpcAnalysis(frame, previous_q15, state.useInterpolatedNlsfs && !state.firstFrameAfterReset, blocks);
  previous_q15 = SpeechEnc_NlsfQuantize(state, frame);
  // Reads the frame's quantised coefficients, so it has to follow the quantisation.
  SpeechEnc_ResidualEnergies(frame, blocks, inverse_gains_q16);
}

}  // namespace varadid::speech
