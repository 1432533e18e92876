#pragma once

#include <array>

#include "processing/agc/analysis/block.h"

namespace vozerididozirar {

/// The filter bank has two all-pass channels of this many sections: the upper one takes the odd samples.
inline constexpr int kBankSections = 2;

struct AnalysisBankState {
  struct Channel {
    std::array<float, kBankSections> forward;
    std::array<float, kBankSections> look_ahead;
    std::array<float, kSpeechLookAhead> last_samples;  ///< Newest first.
  };

  Channel upper;
  Channel lower;
  std::array<float, 2> high_pass;
};

struct SynthesisBankState {
  std::array<float, kBankSections> odd;
  std::array<float, kBankSections> even;
  std::array<std::array<float, 2>, 2> output_sections;
};

struct DecimatorState {
  std::array<double, kBankSections> upper;
  std::array<double, kBankSections> lower;
  double delayed;
};

/// First-order all-pass sections in series, in place.
void SpeechAnalysis_AllPassCascadeFloat(float* samples, const float* factors, int length, int sections, float* states);

void SpeechAnalysis_InitBank(AnalysisBankState* state);

/// High-passes a block and splits it. `low` and `high` are kSpeechLookAhead samples late, with their phase equalised so
/// that they can be joined again; the look-ahead pair is on time and only good for analysis.
void SpeechAnalysis_SplitBands(const float* input, float* low, float* high, double* low_look_ahead,
                               double* high_look_ahead, AnalysisBankState* state);

void SpeechAnalysis_InitJoinState(SynthesisBankState* state);

/// The inverse of the split.
void SpeechAnalysis_JoinBands(const float* low, const float* high, float* output, SynthesisBankState* state);

/// Halves the rate of a band, with a gain of 2.
void SpeechAnalysis_Decimate(const SpeechBand& input, double* output, DecimatorState* state);

}  // namespace vozerididozirar
