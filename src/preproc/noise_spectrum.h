#pragma once

#include <array>

namespace vozerididozirar::preproc {

inline constexpr int kMaxNsFftSize = 512;
inline constexpr int kMaxNsBins = kMaxNsFftSize / 2 + 1;
inline constexpr int kBarkBands = 24;

// At rates below 32 kHz only the start of the first two is used.
using NsFrame = std::array<float, kMaxNsFftSize>;  ///< Samples, or their packed spectrum.
using BinValues = std::array<float, kMaxNsBins>;
using BandValues = std::array<float, kBarkBands>;

/// The chance that speech is present, given the chance `absence` assumed beforehand, the expected signal-to-noise ratio
/// and `decay` = exp(-v), where v is the measured ratio weighted by the Wiener gain.
constexpr float SpeechPresence(float absence, float prior_snr, float decay) {
  return (1 - absence) / ((1 - absence) + absence * (1 + prior_snr) * decay);
}

}  // namespace vozerididozirar::preproc
