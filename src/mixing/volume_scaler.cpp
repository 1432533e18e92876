/*
 * Keeps one gain in two forms: a linear factor that scales the samples, and decibels that getters
 * report and IsActive tests. Either setter writes both. Apply works on a whole block and may
 * decline, while ScaleSample always multiplies, even when disabled.
 */
#include "mixing/volume_scaler.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "signal/fixed_point.h"
#include "system/sample_utilities.h"

namespace varadid {
namespace {

constexpr float kMaxGainDb = 20;
constexpr float kMinGainDb = -20;
constexpr float kFactorAtMinGain = 0.1f;
constexpr float kNegligibleGainDb = 0.001f;
constexpr float kSilentFactor = 0.001f;

int16_t Scaled(int16_t sample, float factor) {
  return vozerididozirar::Saturate16(RoundToInt(static_cast<float>(sample) * factor));
}

}  // namespace

bool CVolumeScaler::IsActive() const { return enabled_ && std::abs(GetGainDb()) > kNegligibleGainDb; }

void CVolumeScaler::SetLinearGain(float factor) {
  factor_ = factor;
  // Zero, negative and small factors stop at -20 dB and never reach log10. factor_ keeps the exact
  // value: 0.05 reads as -20 dB but still scales by 0.05.
  gain_db_ = factor > kFactorAtMinGain ? 20 * std::log10(factor) : kMinGainDb;
}

uint32_t CVolumeScaler::GetPercent() const { return static_cast<uint32_t>(std::clamp(factor_ * 100, 0.0f, 0x1p31f)); }

void CVolumeScaler::SetGainDb(float gain_db) {
  const float limited_db = std::clamp(gain_db, kMinGainDb, kMaxGainDb);
  factor_ = std::pow(10.0f, limited_db / 20);
  gain_db_ = limited_db;
}

bool CVolumeScaler::Apply(int16_t* samples, int samples_per_channel, int channels) const {
  if (!IsActive() || samples_per_channel < 0 || channels < 1) return false;
  const std::span block(samples, static_cast<size_t>(samples_per_channel) * channels);
  // Read once, so that a change from another thread cannot split a block between two gains.
  const float factor = factor_;
  // Negative factors end here too, as silence.
  if (factor < kSilentFactor) {
    std::ranges::fill(block, 0);
    return true;
  }
  if (channels > 2) return false;
  for (int16_t& sample : block) sample = Scaled(sample, factor);
  return true;
}

void CVolumeScaler::ScaleSample(int16_t* sample) const { *sample = Scaled(*sample, factor_); }

}  // namespace varadid
