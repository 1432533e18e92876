#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "processing/agc/analysis/block.h"

namespace vozerididozirar {

/// The unscaled transform of any length, in place, with exp(+i...) for direction >= 0, else exp(-i...).
/// It allocates. 0, or -1 for a length that is not positive.
int SpeechAnalysis_MixedRadixFft(std::complex<double>* values, int length, int direction);

/// Cosines and sines, as points on the unit circle.
struct TransformTables {
  std::array<std::complex<double>, kSpeechBandSamples> half_bin_shift;
  std::array<std::complex<double>, kSpeechBandSamples / 2> centring;  ///< Moves time zero to the middle of the block.
};

/// The lower half of the bins is the first signal's spectrum; the upper half is the second's, from the top down. Bin k
/// of either lies at k + 1/2 cycles per block.
struct BlockSpectrum {
  std::array<int16_t, kSpeechBandSamples> real_q7;
  std::array<int16_t, kSpeechBandSamples> imaginary_q7;
};

void SpeechAnalysis_InitTransformTables(TransformTables* tables);

/// Transforms two real signals at once. Values beyond the range of the spectrum saturate.
void SpeechAnalysis_TimeToSpectrum(const TransformTables& tables, const SpeechBand& first, const SpeechBand& second,
                                   BlockSpectrum* spectrum);
void SpeechAnalysis_SpectrumToTime(const TransformTables& tables, const BlockSpectrum& spectrum, SpeechBand* first,
                                   SpeechBand* second);

}  // namespace vozerididozirar
