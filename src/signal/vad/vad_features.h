#pragma once

#include <array>
#include <cstdint>

namespace vozerididozirar {

inline constexpr int kVadBands = 6;

/// 30 ms at 8 kHz.
inline constexpr int kVadMaxSamples = 240;

/// A frame with no more energy than this is digital silence: it is never voice and teaches the models nothing.
inline constexpr int kVadSilentEnergy = 10;

/// The memory of the filters that split an 8 kHz signal into bands; all zero at the start.
struct VadFilterBank {
  std::array<int16_t, kVadBands - 1> upper;  ///< Per splitting stage.
  std::array<int16_t, kVadBands - 1> lower;
  std::array<int16_t, 4> high_pass;  ///< The last two inputs, then the last two outputs.
};

struct VadFeatures {
  std::array<int16_t, kVadBands> level_db_q4;  ///< From the lowest band up.
  int16_t total_energy;                        ///< Only counted until it passes kVadSilentEnergy.
};

/// Halves the rate with a cheap filter of two state words.
void VadEngine_Decimate2(const int16_t* in, int length, int16_t* out, int32_t* state);

/// Measures a frame of 80, 160 or 240 samples at 8 kHz.
VadFeatures VadEngine_BandFeatures(VadFilterBank& filters, const int16_t* frame, int length);

}  // namespace vozerididozirar
