#include "processing/noise/quantile_noise.h"

#include <cstdlib>
#include <numbers>

#include "signal/siglib_vector.h"

namespace vozerididozirar::fixed_ns {
namespace {

constexpr int kPeriodFrames = 200;
constexpr int32_t kLn2Q15 = 22713;
constexpr int32_t kLog2OfEQ13 = 11819;

constexpr int32_t kStepQ7 = 40 << 7;
constexpr int32_t kStartUpStepQ7 = 8 << 7;
constexpr int32_t kStepQ16 = 40 << 16;
constexpr int32_t kUnitDensityQ9 = 1 << 9;
/// A magnitude this close to the quantile adds kDensityOfHitQ9 to the running mean that is the density.
constexpr int32_t kHitWidthQ8 = 3;
constexpr int32_t kDensityOfHitQ9 = 21845;

/// ln(2^exponent) in Q8.
int32_t LogOfPowerOfTwoQ8(int exponent) {
  return static_cast<int32_t>(constexpr_math::Round(256 * std::numbers::ln2 * exponent));
}

/// 1 / n in Q15, rounded.
int32_t ReciprocalQ15(int32_t n) { return std::min<int32_t>((32768 + n / 2) / n, kInt16Max); }

}  // namespace

const NoiseSpectrum& QuantileNoise::FixedNs_TrackQuantileNoise(const Spectrum& spectrum, int frame_index) {
  const int bins = spectrum.sizes.bins();
  const bool starting = frame_index < kLongStartUpFrames;

  // The smallest magnitude that this frame can show.
  const int32_t log_floor_q8 = LogOfPowerOfTwoQ8(-spectrum.q());
  PerBin<int16_t> log_magnitudes_q8;
  for (int bin = 0; bin < bins; ++bin) {
    log_magnitudes_q8[bin] = Wrap16(((LogMagnitudeQ8(spectrum.magnitudes[bin]) * kLn2Q15) >> 15) + log_floor_q8);
  }

  for (Tracker& tracker : trackers_) {
    tracker.Follow(log_magnitudes_q8, bins, log_floor_q8, starting);
    if (tracker.age >= kPeriodFrames) {
      tracker.age = 0;
      if (!starting) Publish(tracker, bins);
    }
    ++tracker.age;
  }
  if (starting) Publish(trackers_.back(), bins);
  return noise_;
}

void QuantileNoise::Tracker::Follow(const PerBin<int16_t>& log_magnitudes_q8, int bins, int32_t log_floor_q8,
                                    bool starting) {
  const int32_t new_weight_q15 = ReciprocalQ15(age + 1);
  const int32_t old_weight_q15 = age * new_weight_q15;
  const int32_t hit_q9 = (kDensityOfHitQ9 * new_weight_q15 + 16384) >> 15;
  const int32_t sparse_step_q7 = starting ? kStartUpStepQ7 : kStepQ7;

  for (int bin = 0; bin < bins; ++bin) {
    int16_t& density = densities_q9[bin];
    // The step is divided by the density, to the nearest power of two.
    const int32_t step_q7 = density > kUnitDensityQ9 ? kStepQ16 >> (14 - Norm16(density)) : sparse_step_q7;
    const int32_t step_q8 = (step_q7 * new_weight_q15) >> 14;

    // A quarter step up and three quarters down balance at the lower quartile.
    const int32_t old_quantile = log_quantiles_q8[bin];
    const int32_t raised = old_quantile + (step_q8 + 2) / 4;
    const int32_t lowered = std::max(old_quantile - (step_q8 + 1) / 2 * 3 / 2, log_floor_q8);
    const int32_t quantile = log_magnitudes_q8[bin] > old_quantile ? raised : lowered;
    log_quantiles_q8[bin] = Wrap16(quantile);

    if (std::abs(log_magnitudes_q8[bin] - quantile) < kHitWidthQ8) {
      density = Wrap16(((density * old_weight_q15 + 16384) >> 15) + hit_q9);
    }
  }
}

void QuantileNoise::Publish(const Tracker& tracker, int bins) {
  constexpr int32_t kOneQ21 = 1 << 21;
  // The format that puts the strongest bin near 2^14.
  const int32_t strongest_q8 = SigLib_MaxInt16(tracker.log_quantiles_q8.data(), bins);
  noise_.q = 14 - ((kLog2OfEQ13 * strongest_q8 + kOneQ21 / 2) >> 21);
  for (int bin = 0; bin < bins; ++bin) {
    // 2^x, taken as linear between whole x.
    const int32_t log2_q21 = kLog2OfEQ13 * tracker.log_quantiles_q8[bin];
    const int32_t mantissa_q21 = kOneQ21 | (log2_q21 & (kOneQ21 - 1));
    noise_.magnitudes[bin] = Saturate16(ShiftLeft(mantissa_q21, (log2_q21 >> 21) - 21 + noise_.q));
  }
}

}  // namespace vozerididozirar::fixed_ns
