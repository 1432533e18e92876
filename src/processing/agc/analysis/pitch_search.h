#pragma once

#include <array>

#include "processing/agc/analysis/band_split.h"
#include "processing/agc/analysis/block.h"

namespace vozerididozirar {

/// Starts as zeros.
struct PitchSearchState {
  static constexpr int kHistorySamples = 72;  ///< At half the band's rate: the longest lag searched.

  std::array<double, kHistorySamples> history;
  DecimatorState decimator;
};

/// Finds a lag for each half of the block, preferring two that are close to each other and, the more voiced the
/// previous block was, to its lag.
PerSubFrame SpeechAnalysis_InitialPitch(const SpeechBand& weighted, double previous_lag, double previous_gain,
                                        PitchSearchState* state);

}  // namespace vozerididozirar
