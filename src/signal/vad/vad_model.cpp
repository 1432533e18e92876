#include "signal/vad/vad_model.h"

#include <algorithm>
#include <cstdlib>

#include "signal/fixed_point.h"
#include "signal/siglib_math.h"
#include "signal/vad/vad_tables.h"

namespace vozerididozirar {
namespace {

constexpr int16_t kOneQ14 = 1 << 14;
constexpr int16_t kMinDeviationQ7 = 3 << 7;
constexpr int16_t kNoMinimumQ4 = 10000;
constexpr int16_t kInitialFloorQ4 = 1600;

/// How one component relates to the level of this frame.
struct ComponentFit {
  int16_t delta_q11 = 0;  ///< (level - mean) / deviation^2
  int16_t share_q14 = 0;  ///< Of the mixture's likelihood.
};

struct MixtureFit {
  std::array<ComponentFit, kVadComponents> components;
  int exponent = 0;  ///< -log2 of the likelihood, but for a constant.
};

struct BandFit {
  MixtureFit noise;
  MixtureFit speech;
};

/// exp(-(level - mean)^2 / (2 deviation^2)) / deviation, in Q20.
int32_t VadEngine_GaussianLikelihood(int16_t level_q4, const VadGaussian& gaussian, int16_t& delta_q11) {
  const int16_t inverse_q10 = SigLib_DivI32ByI16ToI16((1 << 17) + (gaussian.deviation_q7 >> 1), gaussian.deviation_q7);
  const int16_t inverse_square_q14 = Wrap16(((inverse_q10 >> 2) * (inverse_q10 >> 2)) >> 2);
  const int16_t distance_q7 = Wrap16((level_q4 << 3) - gaussian.mean_q7);
  delta_q11 = Wrap16((inverse_square_q14 * distance_q7) >> 10);

  constexpr int32_t kNegligibleExponentQ10 = 22005;
  const int32_t exponent_q10 = (delta_q11 * distance_q7) >> 9;
  if (exponent_q10 >= kNegligibleExponentQ10) return 0;

  // 2^x is about (1 + the fraction of x) shifted by its whole part.
  constexpr int32_t kLog2OfEQ12 = 5909;
  const int16_t power_q10 = Wrap16(-MulShiftRight32(kLog2OfEQ12, exponent_q10, 12));
  return inverse_q10 * Wrap16(ShiftLeft(0x400 | (power_q10 & 0x3FF), power_q10 >> 10));
}

/// `fallback_share_q14` goes to the first component when the level is too far from both to tell their shares.
MixtureFit FitMixture(const VadMixture& mixture, int16_t level_q4, int16_t fallback_share_q14) {
  MixtureFit fit;
  auto& [first, second] = fit.components;
  const auto term_q27 = [level_q4](const VadGaussian& gaussian, ComponentFit& component) {
    return WrappingMul32(gaussian.weight_q7, VadEngine_GaussianLikelihood(level_q4, gaussian, component.delta_q11));
  };
  const int32_t first_q27 = term_q27(mixture[0], first);
  const int32_t total_q27 = WrappingAdd32(first_q27, term_q27(mixture[1], second));
  fit.exponent = total_q27 == 0 ? 31 : Norm32(total_q27);

  if (const int16_t total_q15 = Wrap16(total_q27 >> 12); total_q15 > 0) {
    first.share_q14 = SigLib_DivI32ByI16ToI16((first_q27 & ~0xFFF) << 2, total_q15);
    second.share_q14 = Wrap16(kOneQ14 - first.share_q14);
  } else {
    first.share_q14 = fallback_share_q14;
  }
  return fit;
}

/// Voice when one band, or the weighted sum of all, favours speech by enough.
bool FavoursSpeech(const std::array<BandFit, kVadBands>& fits, const VadThresholds& thresholds) {
  int sum = 0;
  for (int band = 0; band < kVadBands; ++band) {
    const int log2_ratio = fits[band].noise.exponent - fits[band].speech.exponent;
    if (4 * log2_ratio > thresholds.band) return true;
    sum += log2_ratio * kVadBandRules[band].sum_weight;
  }
  return sum >= thresholds.total;
}

/// Moves both means and returns the mean of the whole mixture in Q14.
int32_t VadEngine_ShiftMeanPair(VadMixture& mixture, int offset_q7) {
  int32_t mean_q14 = 0;
  for (VadGaussian& gaussian : mixture) {
    gaussian.mean_q7 = Wrap16(gaussian.mean_q7 + offset_q7);
    mean_q14 += gaussian.mean_q7 * gaussian.weight_q7;
  }
  return mean_q14;
}

/// The slope of the log-likelihood along a component's mean.
int16_t MeanGradientQ14(ComponentFit fit) { return Wrap16((fit.share_q14 * fit.delta_q11) >> 11); }

/// (distance / deviation)^2 - 1: positive when the component is too narrow for this level.
int64_t ExcessVarianceQ12(ComponentFit fit, int distance_q4) {
  return ((fit.delta_q11 * Wrap16(distance_q4)) >> 3) - 4096;
}

/// Adds gradient / divisor / 2^shift to the deviation.
void StepDeviation(VadGaussian& gaussian, int64_t gradient, int32_t divisor, int shift) {
  const int32_t magnitude = SigLib_DivI32ByI16(Saturate32(std::abs(gradient)), divisor);
  const int16_t step = Wrap16(WrappingAdd32(gradient > 0 ? magnitude : -magnitude, 1 << (shift - 1)));
  gaussian.deviation_q7 = std::max(Wrap16(gaussian.deviation_q7 + (step >> shift)), kMinDeviationQ7);
}

/// Learns from noise frames only, but always drifts towards the floor, which a wrong decision cannot mislead.
void AdaptNoise(VadMixture& noise, const MixtureFit& fit, int band, int16_t level_q4, int16_t floor_q4, bool voice) {
  constexpr int32_t kRateQ15 = 655;
  constexpr int32_t kFloorPullQ8 = 154;
  const int16_t mixture_mean_q8 = Wrap16(VadEngine_ShiftMeanPair(noise, 0) >> 6);
  const int32_t drift_q7 = (((floor_q4 << 4) - mixture_mean_q8) * kFloorPullQ8) >> 9;
  for (int k = 0; k < kVadComponents; ++k) {
    VadGaussian& gaussian = noise[k];
    const ComponentFit component = fit.components[k];
    int32_t mean_q7 = gaussian.mean_q7 + drift_q7;
    if (!voice) {
      mean_q7 += (MeanGradientQ14(component) * kRateQ15) >> 22;
      const int64_t excess_q12 = ExcessVarianceQ12(component, level_q4 - (gaussian.mean_q7 >> 3));
      StepDeviation(gaussian, (((component.share_q14 + 2) >> 2) * excess_q12) >> 14, gaussian.deviation_q7, 6);
    }
    gaussian.mean_q7 = Wrap16(std::clamp(mean_q7, (5 + k) << 7, (72 + k - band) << 7));
  }
}

void AdaptSpeech(VadMixture& speech, const MixtureFit& fit, int band, int16_t level_q4) {
  constexpr int32_t kRateQ15 = 6554;
  // A single component may lie 5 dB above the limit for the whole mixture of the band below.
  const int32_t max_mean_q7 = (band == 0 ? 100 << 7 : kVadBandRules[band - 1].max_speech_mean_q7) + (5 << 7);
  for (int k = 0; k < kVadComponents; ++k) {
    VadGaussian& gaussian = speech[k];
    const ComponentFit component = fit.components[k];
    const int64_t excess_q12 = ExcessVarianceQ12(component, level_q4 - RoundingShiftRight(gaussian.mean_q7, 3));
    StepDeviation(gaussian, ((component.share_q14 >> 2) * excess_q12) >> 4, 10 * gaussian.deviation_q7, 8);
    const int32_t step_q7 = RoundingShiftRight((MeanGradientQ14(component) * kRateQ15) >> 21, 1);
    gaussian.mean_q7 = Wrap16(std::clamp(gaussian.mean_q7 + step_q7, (5 + k) << 7, max_mean_q7));
  }
}

/// Keeps the speech model above the noise model, and both below their limits.
void ConstrainMeans(VadBandModel& model, const VadBandRules& rules) {
  const int16_t separation_q5 =
      Wrap16((VadEngine_ShiftMeanPair(model.speech, 0) >> 9) - (VadEngine_ShiftMeanPair(model.noise, 0) >> 9));
  const int lack_q5 = std::max(rules.min_separation_q5 - separation_q5, 0);
  const auto move_below = [](VadMixture& mixture, int offset_q7, int max_mean_q7) {
    const int32_t mean_q7 = VadEngine_ShiftMeanPair(mixture, offset_q7) >> 7;
    if (mean_q7 > max_mean_q7) VadEngine_ShiftMeanPair(mixture, max_mean_q7 - mean_q7);
  };
  // Speech gives way by 13/16 of what is lacking, noise by the rest.
  move_below(model.speech, (lack_q5 * 13) >> 2, rules.max_speech_mean_q7);
  move_below(model.noise, -((lack_q5 * 3) >> 2), rules.max_noise_mean_q7);
}

bool ClassifyAndAdapt(VadModel& model, const VadFeatures& features, const VadThresholds& thresholds) {
  std::array<BandFit, kVadBands> fits;
  for (int band = 0; band < kVadBands; ++band) {
    fits[band] = {FitMixture(model.bands[band].noise, features.level_db_q4[band], kOneQ14),
                  FitMixture(model.bands[band].speech, features.level_db_q4[band], 0)};
  }
  const bool voice = FavoursSpeech(fits, thresholds);

  for (int band = 0; band < kVadBands; ++band) {
    VadBandModel& band_model = model.bands[band];
    const int16_t level_q4 = features.level_db_q4[band];
    const int16_t floor_q4 = VadEngine_TrackMinimum(band_model.floor, level_q4, model.updated_frames);
    AdaptNoise(band_model.noise, fits[band].noise, band, level_q4, floor_q4, voice);
    if (voice) AdaptSpeech(band_model.speech, fits[band].speech, band, level_q4);
    ConstrainMeans(band_model, kVadBandRules[band]);
  }
  model.updated_frames = SaturatingAdd32(model.updated_frames, 1);
  return voice;
}

/// The strictest mode takes much speech for noise, which widens the noise model until it hears no speech at all.
void NarrowWidenedNoise(VadModel& model) {
  constexpr int kMaxDeviationQ7 = 800;
  if (model.bands[0].noise[0].deviation_q7 <= kMaxDeviationQ7) return;
  for (int band = 0; band < kVadBands; ++band) {
    for (int k = 0; k < kVadComponents; ++k) {
      model.bands[band].noise[k].deviation_q7 = kVadInitialNoise[band][k].deviation_q7;
    }
  }
}

int ApplyHangover(VadModel& model, bool voice, const VadThresholds& thresholds) {
  constexpr int kShortRunFrames = 6;
  if (!voice) {
    model.speech_run = 0;
    return model.hangover_left > 0 ? 2 + model.hangover_left-- : 0;
  }
  const bool long_run = model.speech_run == kShortRunFrames;
  if (!long_run) ++model.speech_run;
  model.hangover_left = long_run ? thresholds.long_hangover_frames : thresholds.short_hangover_frames;
  return 1;
}

void AgeMinima(VadFloorTracker& tracker) {
  constexpr int16_t kMaxAgeFrames = 100;
  for (auto entry = tracker.smallest.begin(); entry != tracker.smallest.end(); ++entry) {
    if (entry->age_frames == kMaxAgeFrames) {
      std::shift_left(entry, tracker.smallest.end(), 1);
      tracker.smallest.back() = {kNoMinimumQ4, kMaxAgeFrames + 1};
    } else {
      ++entry->age_frames;
    }
  }
}

}  // namespace

VadModel InitialVadModel() {
  VadModel model{};
  for (int band = 0; band < kVadBands; ++band) {
    auto& [noise, speech, floor] = model.bands[band];
    noise = kVadInitialNoise[band];
    speech = kVadInitialSpeech[band];
    floor.smallest.fill({kNoMinimumQ4, 0});
    floor.median_q4 = kInitialFloorQ4;
  }
  return model;
}

int16_t VadEngine_TrackMinimum(VadFloorTracker& tracker, int16_t level_q4, int32_t updated_frames) {
  AgeMinima(tracker);
  auto& smallest = tracker.smallest;
  const auto place = std::ranges::upper_bound(smallest, level_q4, {}, &VadFloorTracker::Minimum::level_q4);
  if (place != smallest.end()) {
    std::shift_right(place, smallest.end(), 1);
    *place = {level_q4, 1};
  }
  if (updated_frames == 0) return tracker.median_q4 = kInitialFloorQ4;

  // The floor falls fast and rises slowly.
  const int32_t percentile_q4 = smallest[updated_frames > 2 ? 2 : 0].level_q4;
  const int32_t keep_q15 = percentile_q4 < tracker.median_q4 ? 6554 : 32440;
  const int32_t median_q19 = keep_q15 * tracker.median_q4 + ((1 << 15) - keep_q15) * percentile_q4;
  return tracker.median_q4 = Wrap16(RoundingShiftRight(median_q19, 15));
}

int VadEngine_GmmDecision(VadModel& model, int mode, const VadFeatures& features, int length) {
  const VadThresholds& thresholds = kVadThresholds[mode][length / 80 - 1];
  if (mode == kVadModes - 1) NarrowWidenedNoise(model);
  const bool voice = features.total_energy > kVadSilentEnergy && ClassifyAndAdapt(model, features, thresholds);
  return ApplyHangover(model, voice, thresholds);
}

}  // namespace vozerididozirar
