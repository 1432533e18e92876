#pragma once

#include <array>

#include "processing/agc/analysis/block.h"
#include "processing/agc/analysis/linear_prediction.h"
#include "processing/agc/analysis/pitch_filter.h"
#include "processing/agc/analysis/pitch_search.h"

namespace vozerididozirar {

using PitchHighPassState = std::array<double, 2>;

struct PitchAnalysisState {
  PitchSearchState search;
  PitchHighPassState high_pass;
  std::array<double, kSpeechLookAhead> whitened_carry;
  std::array<double, kSpeechLookAhead> input_carry;
  PitchFilterState whitened_filter;
  PitchFilterState look_ahead_filter;
  WeightingFilterState weighting;
};

/// Takes out mains hum and rumble, which would pass for a pitch.
void SpeechAnalysis_HighPass(const double* input, double* output, PitchHighPassState* state, int length);
void SpeechAnalysis_HighPassFromFloat(const float* input, double* output, PitchHighPassState* state, int length);

void SpeechAnalysis_InitPitchAnalysis(PitchAnalysisState* state);

/// The lags and gains (0 to 0.45) of a block's low look-ahead band. `output` is that band, kSpeechLookAhead samples
/// late, with its periodic part taken out.
void SpeechAnalysis_PitchAnalysis(const SpeechBand& input, ExtendedSpeechBand* output, PitchAnalysisState* state,
                                  PerSubFrame* lags, PerSubFrame* gains);

}  // namespace vozerididozirar
