#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "processing/agc/analysis/block.h"
#include "processing/agc/analysis/spectrum.h"

/// Spectral envelopes of a block's bands, and the gains that would put quantisation noise a given ratio below them.
namespace vozerididozirar {

inline constexpr int kEnvelopeSubFrames = 6;
inline constexpr int kMaxEnvelopeOrder = 12;

/// One sub-frame of one band. Entries past the order are 0.
struct Envelope {
  using Coefficients = std::array<double, kMaxEnvelopeOrder + 1>;

  Coefficients filter;  ///< The prediction filter, starting with 1.
  Coefficients correlation;
  double gain;
};

/// Serves either SpeechAnalysis_LowBandLpc or SpeechAnalysis_HighBandLpc.
struct CodingState {
  static constexpr int kWindowSamples = 256;

  struct Band {
    std::array<double, kWindowSamples> history;
    Envelope::Coefficients correlation;
  };

  Band low;
  Band high;
  double last_quarter_energy;
  std::array<double, kWindowSamples> window;
  TransformTables tables;
};

using Envelopes = std::array<Envelope, kEnvelopeSubFrames>;
using PitchGainsQ12 = std::array<int16_t, kPitchSubFrames>;

void SpeechAnalysis_InitCodingState(CodingState* state);

/// A scale from 0.25, for a steady level, towards 1 as the level jumps between the quarters of the block.
double SpeechAnalysis_HighBandVariance(const SpeechBand& band, double* last_quarter_energy);
/// The same, but it also tends to 1 for voiced sound.
double SpeechAnalysis_LowBandVariance(const SpeechBand& band, const PitchGainsQ12& pitch_gains_q12,
                                      double* last_quarter_energy);

/// Sets the gain of each envelope from its filter and correlation.
void SpeechAnalysis_LpcGains(double snr_db, double variance_scale, std::span<Envelope> envelopes);

/// Both bands of a block below 8 kHz, with orders 12 and 6.
void SpeechAnalysis_LowBandLpc(const SpeechBand& low, const SpeechBand& high, double snr_db,
                               const PitchGainsQ12& pitch_gains_q12, CodingState* state, Envelopes* low_envelopes,
                               Envelopes* high_envelopes);

/// A band above 8 kHz, with order 4. 0, or -1 unless there are 6 or 12 envelopes to fill.
int SpeechAnalysis_HighBandLpc(const SpeechBand& band, double snr_db, CodingState* state,
                               std::span<Envelope> envelopes);

}  // namespace vozerididozirar
