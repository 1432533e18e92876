#pragma once

#include <cstdint>

#include "signal/resampler/siglib_resample.h"

namespace vozerididozirar {

/// The gain core looks at a 10 ms frame one millisecond at a time.
inline constexpr int kGainCoreFrameMs = 10;

/// A light voice activity measure: how far a frame's level below 2 kHz stands out from the levels before it.
struct GainCoreLevelDetector {
  /// Running statistics of the frames' levels.
  struct Statistics {
    int32_t mean_q10 = 15 << 10;
    int32_t mean_square_q8 = 500 << 8;
    int32_t deviation_q10 = 0;
  };

  int32_t downsampling_state[kResampleBy2StateWords] = {};
  int16_t high_pass_state = 0;
  int16_t frames = 3;         ///< The weight of the past in the long-term statistics.
  int16_t log_ratio_q10 = 0;  ///< Of voice to no voice, within -2 to 2.
  Statistics long_term;
  Statistics short_term;
};

inline void GainCore_InitLevelDetector(GainCoreLevelDetector& detector) { detector = {}; }

/// Takes a frame of 80 or 160 samples and returns the new log ratio.
int16_t GainCore_RunLevelDetector(GainCoreLevelDetector& detector, const int16_t* samples, int count);

/// The left shifts that normalise an energy: its level in steps of 3 dB below 2^31. Silence gives 31.
int EnergyNorm(uint32_t energy);

}  // namespace vozerididozirar
