/*
 * Chooses the long-term prediction codebook and vectors for a frame, and how far to scale the
 * prediction down at the start of a packet. `SpeechEnc_LtpQuantize` sums the cost of the best
 * vector of each subframe for one codebook after another and keeps the cheapest codebook. It needs
 * the targets and weights to be in the frame already, while `SpeechEnc_LtpScaleSelect` needs the
 * coding gain and carries its history in the encoder state.
 */
#include "codec/speech/encoder/ltp_quantizer.h"

#include <algorithm>

namespace varadid::speech {

VectorChoice SpeechEnc_LtpVectorSearch(const LtpTapsQ14& target_q14, const TapMatrix& weights_q18,
                                       const LtpCodebook& codebook, int32_t mu_q8) {
  VectorChoice best = {0, kInt32Max};
  for (int index = 0; index < std::ssize(codebook.vectorsQ14); ++index) {
    TapVector error_q14;
    for (int i = 0; i < kLtpTaps; ++i) error_q14[i] = target_q14[i] - codebook.vectorsQ14[index][i];

    // The matrix is symmetric, so its upper triangle counts twice.
    int32_t cost_q14 = mulbb(mu_q8, codebook.ratesQ6[index]);
    for (int i = 0; i < kLtpTaps; ++i) {
      int32_t row_q16 = 0;
      for (int j = i + 1; j < kLtpTaps; ++j) row_q16 = mlawb(row_q16, weights_q18[i][j], error_q14[j]);
      // A weight of 1 (262144) and an error of 0.5 (8192) give 32768 in Q16, then 4096 in Q14,
      // which is 0.25.
      cost_q14 = mlawb(cost_q14, mlawb(row_q16 << 1, weights_q18[i][i], error_q14[i]), error_q14[i]);
    }
    // Of equal costs the lower index wins.
    if (cost_q14 < best.cost_q14) best = {index, cost_q14};
  }
  return best;
}

void SpeechEnc_LtpQuantize(SpeechEncFrame& frame, std::span<const LtpCodebook> codebooks, int32_t mu_q8,
                           bool low_complexity) {
  constexpr int32_t kGoodEnoughQ14 = 11010;
  int32_t best_cost_q14 = kInt32Max;
  for (int periodicity = 0; periodicity < std::ssize(codebooks); ++periodicity) {
    PerSubframe<int32_t> indices;
    int32_t cost_q14 = 0;
    for (int k = 0; k < kSubframes; ++k) {
      const VectorChoice choice =
          SpeechEnc_LtpVectorSearch(frame.ltpTargetQ14[k], frame.ltpWeightsQ18[k], codebooks[periodicity], mu_q8);
      indices[k] = choice.index;
      cost_q14 = addPosSat32(cost_q14, choice.cost_q14);
    }
    cost_q14 = std::min(cost_q14, kInt32Max - 1);  // So that one codebook wins even when all overflow.
    if (cost_q14 < best_cost_q14) {
      best_cost_q14 = cost_q14;
      frame.ltpPeriodicityIndex = periodicity;
      frame.ltpIndices = indices;
    }
    if (low_complexity && cost_q14 < kGoodEnoughQ14) break;
  }
  // The winner's coefficients are copied only now, as later codebooks may replace the indices. At
  // least one codebook is required.
  for (int k = 0; k < kSubframes; ++k) {
    frame.ltpCoefQ14[k] = codebooks[frame.ltpPeriodicityIndex].vectorsQ14[frame.ltpIndices[k]];
  }
}

void SpeechEnc_LtpScaleSelect(SpeechEncState& state, SpeechEncFrame& frame) {
  static constexpr std::array<int32_t, 11> kThresholdsQ15 = {31129, 26214, 16384, 13107, 9830, 6554,
                                                             4915,  3276,  2621,  2458,  0};
  // The harm grows with the coding gain, and more so where that has just risen.
  const int32_t gain_q7 = frame.ltpPredCodGainQ7;
  // Half of the old value stays, so a rise fades over the following frames. This runs for every
  // frame, also where the scale is not used, to keep the history unbroken.
  state.hpLtpPredCodGainQ7 = std::max(gain_q7 - state.prevLtpPredCodGainQ7, 0) + rshr(state.hpLtpPredCodGainQ7, 1);
  state.prevLtpPredCodGainQ7 = gain_q7;
  const int32_t harm_q15 = SpeechCodec_SigmoidQ15(rshr((gain_q7 >> 1) + (state.hpLtpPredCodGainQ7 >> 1), 3) - 3 * 32);

  const auto exceeds = [harm_q15](size_t risk) {
    return harm_q15 > kThresholdsQ15[std::min(risk, kThresholdsQ15.size() - 1)];
  };
  // The packet must hold at least one frame, so that `risk - 1` is not negative.
  const int risk = state.packetLossPercent + state.packetMs / kFrameMs;
  // Only the first frame of a packet is scaled. With harm 16384 and risk 4, entry 3 (13107) is
  // exceeded and the index is 2; with risk 3, entry 2 (16384) is not, but entry 3 is, so it is 1.
  frame.ltpScaleIndex = state.framesInPayload > 0 ? 0 : exceeds(risk - 1) ? 2 : exceeds(risk) ? 1 : 0;
  frame.ltpScaleQ14 = kLtpScalesQ14[frame.ltpScaleIndex];
}

}  // namespace varadid::speech
