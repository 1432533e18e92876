#include "processing/gain/emulated_microphone.h"

#include <algorithm>
#include <array>

#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

constexpr int32_t kUnityLevel = 127;
/// No frame starts with more than 2 dB of attenuation.
constexpr int32_t kLowestStartLevel = 114;

/// From -20 dB at level 0 to unity, then in finer steps to +6 dB.
constexpr auto kGainOfLevelQ10 = [] {
  std::array<int16_t, kEmulatedMaxLevel + 1> table{};
  for (int level = 0; level <= kEmulatedMaxLevel; ++level) {
    const double decades = (level - kUnityLevel) * (level > kUnityLevel ? 3.0 / 1280 : 1.0 / kUnityLevel);
    table[level] = Wrap16(constexpr_math::Round(1024 * constexpr_math::Exp2(decades * constexpr_math::Log2(10))));
  }
  return table;
}();

}  // namespace

bool IsLowLevelFrame(const int16_t* samples, int count) {
  const uint32_t strong_energy = count == 80 ? 5500 : 11000;
  uint32_t energy = samples[0] * samples[0];
  int crossings = 0;
  for (int i = 1; i < count; ++i) {
    if (energy < strong_energy) energy += samples[i] * samples[i];
    crossings += (samples[i] ^ samples[i - 1]) < 0;
  }
  if (energy < 500 || crossings < 6) return true;
  return crossings > 15 && (energy <= strong_energy || crossings >= 20);
}

int32_t ApplyEmulatedLevel(int32_t level, int16_t* const* bands, int band_count, int count) {
  level = std::clamp(level, kLowestStartLevel, kEmulatedMaxLevel);
  int32_t gain_q10 = kGainOfLevelQ10[level];
  for (int i = 0; i < count; ++i) {
    const int32_t scaled = (bands[0][i] * gain_q10) >> 10;
    bands[0][i] = Saturate16(scaled);
    if (bands[0][i] != scaled) {
      // From unity up, the gain stays one step above the level for the rest of the frame.
      --level;
      gain_q10 = kGainOfLevelQ10[level >= kUnityLevel ? level + 1 : level];
    }
    for (int band = 1; band < band_count; ++band) bands[band][i] = Saturate16((bands[band][i] * gain_q10) >> 10);
  }
  return level;
}

}  // namespace vozerididozirar
