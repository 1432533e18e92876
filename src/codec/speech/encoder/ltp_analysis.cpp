/*
 * Finds the long-term prediction taps of each subframe by damped least squares, and later
 * subtracts the quantised prediction from the signal. `SpeechEnc_LtpAnalysis` first fits all
 * subframes, each with its own scaling shift, then derives the coding gain and a mean tap sum on
 * the common scale of the largest shift. Only then are the taps smoothed towards that mean and
 * stored with their error weights. `SpeechEnc_LtpResidual` runs after quantisation, since it reads
 * the chosen coefficients from the frame.
 */
#include "codec/speech/encoder/ltp_analysis.h"

#include <algorithm>
#include <cstdlib>

#include "codec/speech/common/vectors.h"

namespace varadid::speech {
namespace {

constexpr int kHeadroom = 2;

/// One subframe's predictor. The energies are shifted right by `shift`.
struct Fit {
  LtpTapsQ14 taps_q14;
  // Holds the covariance until `NormalizeWeights` scales it in place, so whatever needs the
  // covariance must run before that.
  TapMatrix weights_q18;
  int32_t energy;
  int32_t residual_energy;
  int shift;

  int32_t centre_weight() const { return weights_q18[kLtpHalfSpan][kLtpHalfSpan]; }
};

LtpTapsQ14 SpeechEnc_LtpToQ14(const TapVector& taps_q16) {
  LtpTapsQ14 taps_q14;
  std::ranges::transform(taps_q16, taps_q14.begin(), [](int32_t tap_q16) { return sat16(rshr(tap_q16, 2)); });
  return taps_q14;
}

/// Divides the covariance by the residual energy, so that it gives the relative cost of an error in the taps.
void NormalizeWeights(Fit& fit, int32_t weight_q15, int length) {
  const int restored = std::min(fit.shift, kHeadroom);
  const int32_t floor = mulwb(length, 655) >> (fit.shift - restored);
  const int32_t energy = addSat32(lshiftSat32(mulwb(fit.residual_energy, weight_q15), 1 + restored), floor);
  int32_t factor_q26 = ((weight_q15 << 16) / std::max(energy, 1)) >> (5 + fit.shift - restored);

  int32_t largest = 0;
  for (const TapVector& row : fit.weights_q18) largest = std::max(largest, std::ranges::max(row));
  // Caps the factor so that the scaled entries fit 32 bits. A largest entry of 1000000 has 12
  // leading zeros, so the factor stays at or below 1 << 16, and the change from Q26 to Q18 leaves
  // at most 256000000. From 31 bits on, the cap would not fit an int32 and is not needed.
  if (const int bits = clz(largest) + 4; bits < 31) factor_q26 = std::min(factor_q26, 1 << bits);
  SpeechEnc_ScaleMatrixQ26(fit.weights_q18, factor_q26);
}

Fit FitSubframe(const int16_t* target, int lag, int32_t weight_q15, int length) {
  // Column j starts `kLtpTaps - 1 - j` samples after this, so the middle tap lies exactly one lag
  // behind the target, and tap 0 is the latest sample.
  const int16_t* const lagged = target - lag - kLtpHalfSpan;
  const Energy energy = SpeechCodec_SumSqrShift(target, length);  // Comes with the headroom.
  Fit fit{};
  fit.shift = energy.shift;
  TapMatrix& covariance = fit.weights_q18;
  // May raise `fit.shift`, so the correlation must come after it, and the energy is shifted by the
  // difference to reach the same scale.
  covariance = SpeechEnc_CovarianceMatrix(lagged, length, kHeadroom, fit.shift);
  const TapVector cross = SpeechEnc_CrossCorrelation(lagged, target, length, fit.shift);
  fit.energy = energy.value >> (fit.shift - energy.shift);

  constexpr int32_t kDampingQ16 = 218;  // 1% of the mean of three energies.
  // The 1 keeps the diagonal above zero for a silent subframe.
  const int32_t damping = 1 + mulwb(fit.energy, kDampingQ16) + mulwb(covariance.front().front(), kDampingQ16) +
                          mulwb(covariance.back().back(), kDampingQ16);
  SpeechEnc_AddDiagonal(covariance, damping);
  fit.energy += damping;

  fit.taps_q14 = SpeechEnc_LtpToQ14(SpeechEnc_LdlSolve(covariance, cross));
  // Uses the rounded Q14 taps and the damped matrix, so the residual belongs to the taps that are
  // kept, not to the ideal solution.
  fit.residual_energy = SpeechEnc_QuadraticResidual(fit.taps_q14, covariance, cross, fit.energy);
  NormalizeWeights(fit, weight_q15, length);
  return fit;
}

int32_t CodingGainDbQ7(const PerSubframe<Fit>& fits, const PerSubframe<int32_t>& weights_q15, int max_shift) {
  int32_t before = 0;
  int32_t after = 0;
  for (int k = 0; k < kSubframes; ++k) {
    // Brings the energies to the scale of the coarsest subframe, with one more bit of room for the
    // sum.
    const int shift = 1 + max_shift - fits[k].shift;
    before += (mulwb(fits[k].energy, weights_q15[k]) + 1) >> shift;
    after += (mulwb(fits[k].residual_energy, weights_q15[k]) + 1) >> shift;
  }
  // The logarithm has 128 steps per doubling and a doubling of energy is 3 dB. A ratio of 4 is 18
  // * 128 in Q16; less 16 * 128 and times 3 that is 768, or 6 dB in Q7.
  return 3 * (SpeechCodec_Lin2Log(SpeechEnc_DivideVarQ(before, std::max(after, 1), 16)) - 16 * 128);
}

/// The mean of the subframes' tap sums, each weighted by how well it is determined.
int32_t MeanGainQ12(const PerSubframe<Fit>& fits, int max_shift) {
  int32_t largest_sum = 0;
  int weight_bits = 0;
  for (const Fit& fit : fits) {
    largest_sum = std::max(largest_sum, std::abs(TapSumQ14(fit.taps_q14)));
    weight_bits = std::max(weight_bits, 32 - clz(fit.centre_weight()) + fit.shift - max_shift);
  }
  const int shift = max_shift + std::max(weight_bits - clz(largest_sum) - 11 - max_shift, 0);

  // Starts at 1 or more, so if the centre weights are all 0 the mean is 0 and nothing is divided
  // by zero.
  int32_t total_weight = (262 >> shift) + 1;
  int32_t weighted_sum = 0;
  for (const Fit& fit : fits) {
    const int32_t weight = fit.centre_weight() >> (shift - fit.shift);
    total_weight = WrappingAdd32(total_weight, weight);
    weighted_sum = WrappingAdd32(weighted_sum, mulww(weight, TapSumQ14(fit.taps_q14)) << 2);
  }
  return SpeechEnc_DivideVarQ(weighted_sum, total_weight, 12);
}

/// Pulls the tap sum towards the frame's mean, the more the less the subframe has to say; large taps move most.
void SmoothTaps(Fit& fit, int32_t mean_gain_q12) {
  constexpr int32_t kStrengthQ26 = 6710887;  // 0.1
  constexpr int32_t kStrengthQ16 = 6553;
  constexpr int16_t kMinShareQ14 = 1638;
  const int32_t weight_q16 = std::max(SaturatingShiftLeft32(fit.centre_weight(), fit.shift - 2), 0);
  // The quotient is a Q10 factor. With weight 0 it is 6710887 / 6553 = 1024, a full move to the
  // mean; with weight 0.9 it is 102, a tenth of the way.
  const int32_t change_q26 = WrappingMul32(kStrengthQ26 / addPosSat32(kStrengthQ16, weight_q16),
                                           lshiftSat32(subSat32(mean_gain_q12, TapSumQ14(fit.taps_q14) >> 2), 4));

  int32_t total_share_q14 = 0;
  // Small and negative taps count as 0.1, which keeps the total positive. For taps 0, 0, 1, 0, 0
  // the total is 22936, so the centre takes 71% of the change and each other tap 7%.
  for (const int16_t tap_q14 : fit.taps_q14) total_share_q14 += std::max(tap_q14, kMinShareQ14);
  const int32_t change_per_share_q16 = lshiftSat32(change_q26 / total_share_q14, 4);
  for (int16_t& tap_q14 : fit.taps_q14) {
    tap_q14 = Wrap16(std::clamp(mlawb(tap_q14, change_per_share_q16, std::max(tap_q14, kMinShareQ14)), -16000, 28000));
  }
}

}  // namespace

void SpeechEnc_LtpAnalysis(SpeechEncFrame& frame, const int16_t* residual, const PerSubframe<int32_t>& weights_q15,
                           int subframe_length) {
  PerSubframe<Fit> fits;
  for (int k = 0; k < kSubframes; ++k) {
    fits[k] = FitSubframe(residual + k * subframe_length, frame.pitchLags[k], weights_q15[k], subframe_length);
  }
  const int max_shift = std::ranges::max_element(fits, {}, &Fit::shift)->shift;
  frame.ltpPredCodGainQ7 = CodingGainDbQ7(fits, weights_q15, max_shift);

  // Must see the taps of all subframes before the loop below alters any of them.
  const int32_t mean_gain_q12 = MeanGainQ12(fits, max_shift);
  for (int k = 0; k < kSubframes; ++k) {
    SmoothTaps(fits[k], mean_gain_q12);
    frame.ltpTargetQ14[k] = fits[k].taps_q14;
    frame.ltpWeightsQ18[k] = fits[k].weights_q18;
  }
}

void SpeechEnc_LtpResidual(int16_t* out, const int16_t* x, const FrameParameters& frame, int k, int32_t scale_q16,
                           int length) {
  const LtpTapsQ14 taps_q14 = frame.ltpCoefQ14[k];
  // The same tap order as in the fit: tap 0 reads `kLtpHalfSpan` samples after the lagged
  // position. The prediction needs unfiltered input, so `out` must not overlap `x` or the history
  // read here.
  const int16_t* const lagged = x - frame.pitchLags[k] + kLtpHalfSpan;
  for (int i = 0; i < length; ++i) {
    int32_t prediction_q14 = 0;
    for (int j = 0; j < kLtpTaps; ++j) prediction_q14 = mlabb(prediction_q14, lagged[i - j], taps_q14[j]);
    out[i] = sat16(x[i] - rshr(prediction_q14, 14));
  }
  SpeechEnc_ScaleCopy16(out, out, scale_q16, length);
}

}  // namespace varadid::speech
