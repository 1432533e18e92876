/*
 * Models the noise of the first frames from all that was heard so far. Gather adds each frame to
 * running sums and fits a line through its logarithmic spectrum. BlendNoise turns the sums into an
 * estimate per bin, keeps the gains that follow from it and mixes the estimate into the noise
 * spectrum. BlendGains then mixes in the kept gains, so it depends on BlendNoise having run for
 * the same frame.
 */
#include "processing/noise/start_up_model.h"

#include "signal/siglib_math.h"

namespace vozerididozirar::fixed_ns {
namespace {

/// The bins below hold rumble that would tilt the fit.
constexpr int kFirstFittedBin = 5;

// Bin 0 has no logarithm and keeps 0; the lookups start at kFirstFittedBin.
constexpr auto kLog2OfBinQ12 = [] {
  PerBin<int32_t> table{};
  for (int bin = 1; bin < kMaxBins; ++bin) table[bin] = Wrap32(constexpr_math::Round(4096 * constexpr_math::Log2(bin)));
  return table;
}();

/// What a straight-line fit over the logarithms of the bin numbers needs to know of them.
struct FitConstants {
  int32_t determinant;
  int32_t log_sum_q5;
  int32_t log_square_sum_q2;
};
// The sums start at kFirstFittedBin and have to change with it: 9325 in Q5 is 291.4, the sum of
// log2(5) to log2(64).
constexpr FitConstants kNarrowBandFit = {3198, 9325, 5875};
constexpr FitConstants kWideBandFit = {18469, 22770, 16929};

/// 2^x for a positive x, by two straight pieces per octave.
uint32_t PowerOfTwo(int32_t x_q11) {
  const int whole = x_q11 >> 11;
  const int32_t fraction = x_q11 & (kOneQ11 - 1);
  // Both pieces give 804 at the half, so they join without a step. An x of 3.5 (7168) becomes 2852
  // / 256, about 11.1, where the exact power is 11.3.
  const int32_t rise_q11 =
      fraction < kOneQ11 / 2 ? (fraction * 804) >> 10 : kOneQ11 - (((kOneQ11 - fraction) * 1244) >> 10);
  return Rescale(kOneQ11 + rise_q11, whole - 11);
}

/// Spectral subtraction: the share of `heard` that is not `noise`.
uint16_t SubtractionGainQ14(uint32_t heard, uint32_t noise, const Policy& policy) {
  const int64_t excess_q8 = (int64_t{heard} << 8) - int64_t{noise} * policy.overdrive_q8;
  if (excess_q8 <= 0) return policy.lowest_gain_q14;
  const uint32_t excess = SaturateU32(excess_q8);
  // Going from Q8 to Q14 takes six bits: the excess gains as many as fit, and `heard` gives up the
  // rest. With 1000 heard, a noise of 500 and an overdrive of 256, (128000 << 6) / 1000 is 8192,
  // one half.
  const int shift = std::min(6, NormU32(excess));
  const uint32_t gain_q14 = (excess << shift) / std::max(heard >> (6 - shift), 1U);
  return std::clamp<uint32_t>(gain_q14, policy.lowest_gain_q14, kOneQ14);
}

uint32_t FadeFromModel(uint32_t model, uint32_t estimator, int frame_index) {
  return SigLib_DivU32ByU16(estimator * frame_index + model * (kShortStartUpFrames - frame_index), kShortStartUpFrames);
}

}  // namespace

void StartUpModel::Gather(const Spectrum& spectrum, const Policy& policy) {
  // At most one of the two shifts is above zero. With the sums at norm 5, a frame of norm 3 shifts
  // them right by 2; a later frame of norm 7 is itself shifted by 4.
  const int sums_shift = std::max(smallest_norm_ - spectrum.norm, 0);
  const int frame_shift = std::max(spectrum.norm - smallest_norm_, 0);
  smallest_norm_ -= sums_shift;

  for (int bin = 0; bin < spectrum.sizes.bins(); ++bin) {
    magnitude_sums_[bin] = (magnitude_sums_[bin] >> sums_shift) + (spectrum.magnitudes[bin] >> frame_shift);
  }
  const uint32_t white_level = (spectrum.sum * policy.overdrive_q8) >> (spectrum.sizes.stages + 8);
  white_level_sum_ = (white_level_sum_ >> sums_shift) + (white_level >> frame_shift);
  FitPinkNoise(spectrum);
}

/// Least squares of log magnitude against log frequency.
void StartUpModel::FitPinkNoise(const Spectrum& spectrum) {
  int32_t log_sum_q8 = 0;
  int32_t moment_q17 = 0;
  for (int bin = kFirstFittedBin; bin < spectrum.sizes.bins(); ++bin) {
    const int32_t log_q8 = LogMagnitudeQ8(spectrum.magnitudes[bin]);
    log_sum_q8 += log_q8;
    moment_q17 += (kLog2OfBinQ12[bin] * log_q8) >> 3;
  }
  if (log_sum_q8 == 0) return;  // Nothing to fit.

  // Everything is scaled down by what brings the sum of logarithms into 16 bits.
  const FitConstants& fit = spectrum.sizes.narrow() ? kNarrowBandFit : kWideBandFit;
  const int shift = std::max(0, 16 - Norm32(log_sum_q8));
  const int32_t log_sum_q9 = (log_sum_q8 << 1) >> shift;
  const int32_t determinant = fit.determinant >> shift;

  // The larger factor takes the shift.
  int32_t moment_q5 = moment_q17 >> 12;
  int32_t bin_log_sum_q6 = fit.log_sum_q5 << 1;
  (fit.log_sum_q5 > moment_q5 ? bin_log_sum_q6 : moment_q5) >>= shift;
  // Both products are in Q11 and the determinant has no fraction bits, so the quotient is in Q11
  // too. Subtracting q takes out the frame's own scale, so that frames of different formats can be
  // summed.
  const int32_t level = WrappingSub32(fit.log_square_sum_q2 * log_sum_q9, WrappingMul32(moment_q5, bin_log_sum_q6));
  pink_log_level_sum_q11_ += std::max(SigLib_DivI32ByI16(level, determinant) - (spectrum.q() << 11), 0);

  const int fitted_bins = spectrum.sizes.bins() - kFirstFittedBin;
  const int32_t slope =
      WrappingSub32(fit.log_sum_q5 * log_sum_q9, WrappingMul32(moment_q17 >> (3 + shift), fitted_bins));
  // The slope has its sign turned: a falling spectrum gives a positive exponent, and a rising one
  // is held at 0.
  pink_exponent_sum_q14_ += std::clamp(SigLib_DivI32ByI16(slope, determinant), 0, kOneQ14);
}

StartUpModel::Estimate StartUpModel::EstimateAt(int bin, int frames, int q) const {
  if (pink_exponent_sum_q14_ == 0) return {white_level_sum_, white_level_sum_ / frames};

  const int32_t exponent_q14 = pink_exponent_sum_q14_ / frames;
  // Bins below kFirstFittedBin share its level. An exponent of 1 (16384) at bin 32 (20480) gives
  // 10240, which divides the magnitude by 2^5.
  const int32_t fall_q11 = (exponent_q14 * kLog2OfBinQ12[std::max(bin, kFirstFittedBin)]) >> 15;
  const int32_t log_q11 = pink_log_level_sum_q11_ / frames - fall_q11 + (q << 11);
  const uint32_t mean = log_q11 > 0 ? PowerOfTwo(log_q11) : 0;
  return {SaturateU32(uint64_t{mean} * frames), mean};
}

void StartUpModel::BlendNoise(FrameSizes sizes, int frame_index, const Policy& policy, NoiseSpectrum& noise) {
  const int model_q = smallest_norm_ - sizes.stages;
  // The lower of the two formats, so that both sides are only ever shifted right.
  const int common_q = std::min(noise.q, model_q);
  for (int bin = 0; bin < sizes.bins(); ++bin) {
    const Estimate estimate = EstimateAt(bin, frame_index + 1, model_q);
    gains_q14_[bin] = SubtractionGainQ14(magnitude_sums_[bin], estimate.sum, policy);
    // The quantile noise has 15 bits, which leaves the blend all the room that it needs.
    noise.magnitudes[bin] = FadeFromModel(ShiftRight(estimate.mean, model_q - common_q),
                                          ShiftRight(noise.magnitudes[bin], noise.q - common_q), frame_index);
  }
  // Set only after the loop, which still needs the old format for its shifts.
  noise.q = common_q;
}

void StartUpModel::BlendGains(FrameSizes sizes, int frame_index, PerBin<uint16_t>& gains_q14) const {
  for (int bin = 0; bin < sizes.bins(); ++bin)
    gains_q14[bin] = FadeFromModel(gains_q14_[bin], gains_q14[bin], frame_index);
}

}  // namespace vozerididozirar::fixed_ns
