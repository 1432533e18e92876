#pragma once

#include <array>
#include <complex>

namespace vozerididozirar::preproc {

/// exp(E1(v) / 2) to the nearest hundredth of v: what turns a Wiener gain into the best gain for the log amplitude.
float LogSpectralCorrection(float v);

/// Unit vectors around the circle, from which comfort noise draws its phases.
extern const std::array<std::complex<float>, 128> kComfortNoisePhases;

/// A gain for each bin at 16 kHz: flat up to 4 kHz, then falling to -8 dB.
extern const std::array<float, 129> kEqualiserCurve;

}  // namespace vozerididozirar::preproc
