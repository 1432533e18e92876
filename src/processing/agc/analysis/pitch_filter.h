#pragma once

#include <array>

#include "processing/agc/analysis/block.h"

namespace vozerididozirar {

inline constexpr double kMinPitchLag = 20;
inline constexpr double kMaxPitchLag = 140;

struct PitchFilterState {
  static constexpr int kHistorySamples = 190;
  using Damping = std::array<double, 5>;  ///< Newest first.

  std::array<double, kHistorySamples> history;
  Damping damping;
  double lag;
  double gain;
};

enum class PitchFilterMode {
  kPreFilter,           ///< Takes the periodic part out.
  kPostFilter,          ///< Puts it back, somewhat stronger.
  kPreFilterLookAhead,  ///< As kPreFilter, and on through the look-ahead, which leaves no trace in the state.
  kGainDerivatives,     ///< As kPreFilterLookAhead, with the derivatives. The state stays as it is.
};

/// How each output sample changes with the gain of each sub-frame.
using PitchGainDerivatives = std::array<ExtendedSpeechBand, kPitchSubFrames>;

void SpeechAnalysis_InitPitchFilter(PitchFilterState* state);

/// A comb filter whose lag and gain glide from sub-frame to sub-frame. Input and output are a band, extended in the
/// modes with look-ahead. The lags are within kMinPitchLag and kMaxPitchLag. Only kGainDerivatives needs `derivatives`.
void SpeechAnalysis_PitchFilterFrame(const double* input, PitchFilterState* state, const PerSubFrame& lags,
                                     PerSubFrame gains, PitchFilterMode mode, double* output,
                                     PitchGainDerivatives* derivatives = nullptr);

}  // namespace vozerididozirar
