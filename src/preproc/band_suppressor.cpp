#include "preproc/band_suppressor.h"

#include <algorithm>
#include <cmath>

#include "preproc/suppression_tables.h"
#include "preproc/vector_math.h"

namespace vozerididozirar::preproc {
namespace {

constexpr float kNoSpeechChance = 0.1f;

float Mean(const BandValues& bands) { return Sum(bands.data(), kBarkBands) / kBarkBands; }

float BandGain(float prior, float posterior, float floor, float frame_speech_chance) {
  if (frame_speech_chance <= kNoSpeechChance) return std::min(floor, 1.0f);
  const float wiener_gain = prior / (prior + 1);
  const float v = wiener_gain * posterior;
  const float presence = SpeechPresence(1 - frame_speech_chance, prior, std::exp(-v));
  const float gain = (1 - presence) * floor + presence * LogSpectralCorrection(v) * wiener_gain;
  return std::min(std::max(gain, floor), 1.0f);
}

}  // namespace

BandValues BandSuppressor::ComputeGains(const BandPowers& powers, bool has_echo_reference) {
  if (has_echo_reference) AdaptEchoSuppression(powers.noise);
  const BandValues floors = GainFloors(powers);
  const Ratios ratios = EstimateRatios(powers);
  const float speech_chance = FrameSpeechChance(floors);

  BandValues gains;
  for (int b = 0; b < kBarkBands; ++b) {
    gains[b] = BandGain(ratios.prior[b], ratios.posterior[b], floors[b], speech_chance);
    output_power_[b] = gains[b] * gains[b] * powers.signal[b];
  }
  // Speech opens many bands; one or two alone are a chirp of echo.
  const auto open_bands = std::ranges::count_if(gains, [](float gain) { return gain >= 0.1f; });
  return has_echo_reference && open_bands < 3 ? floors : gains;
}

/// Drifts toward -30 dB while the near side speaks, which masks the echo, and toward -70 dB otherwise.
void BandSuppressor::AdaptEchoSuppression(const BandValues& noise) {
  mean_noise_ = Smooth(mean_noise_, Mean(noise), 0.9f);
  mean_output_power_ = Smooth(mean_output_power_, Mean(output_power_), 0.9f);
  const bool near_speech = mean_output_power_ / std::max(mean_noise_, 3000.0f) > 64;
  echo_suppression_db_ = 0.9f * echo_suppression_db_ - (near_speech ? 3.0f : 7.0f);
}

/// Between the suppression for echo and that for noise, by their shares of the band.
BandValues BandSuppressor::GainFloors(const BandPowers& powers) const {
  constexpr float kEchoWeight = 5;
  const float echo_floor = DbToPower(std::trunc(echo_suppression_db_));
  const float noise_floor = DbToPower(kNoiseSuppressionDb);
  BandValues floors;
  for (int b = 0; b < kBarkBands; ++b) {
    const float echo = kEchoWeight * powers.echo[b];
    const float noise = powers.floor_noise[b];
    floors[b] = std::sqrt((echo_floor * echo + noise_floor * noise) / (echo + noise + kTinyPower));
  }
  return floors;
}

/// The prior ratio blends the last frame's output with this frame's excess, trusting the excess more during speech.
BandSuppressor::Ratios BandSuppressor::EstimateRatios(const BandPowers& powers) {
  Ratios ratios;
  for (int b = 0; b < kBarkBands; ++b) {
    const float disturbance = powers.echo[b] + powers.noise[b] + kTinyPower;
    const float previous = output_power_[b];
    const float trust = 0.1f + 0.6f * previous / (previous + disturbance);
    ratios.posterior[b] = std::max(powers.signal[b] / disturbance, 1.0f);
    ratios.prior[b] = (1 - trust) * previous / disturbance + trust * (ratios.posterior[b] - 1);
    smoothed_prior_[b] = Smooth(smoothed_prior_[b], ratios.prior[b], 0.7f);
  }
  return ratios;
}

/// Rises from kNoSpeechChance, for a mean prior ratio that the floors alone would give, to 1.
float BandSuppressor::FrameSpeechChance(const BandValues& floors) {
  constexpr float kCertainDb = -5;
  const float floors_db = PowerToDb((kTinyPower + Energy(floors.data(), kBarkBands)) / kBarkBands) + 3;
  floor_level_db_ = Smooth(floor_level_db_, floors_db + 10, 0.7f);

  const float prior = Mean(smoothed_prior_);
  const float prior_db = prior > 0 ? PowerToDb(prior) : -100;
  if (prior_db <= floor_level_db_) return kNoSpeechChance;
  if (prior_db > kCertainDb) return 1;
  return kNoSpeechChance + 0.9f * (prior_db - floor_level_db_) / (kCertainDb - floor_level_db_);
}

}  // namespace vozerididozirar::preproc
