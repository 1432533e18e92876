#pragma once

#include "processing/echo/spectrum.h"
#include "signal/constexpr_math.h"

namespace vozerididozirar::echo_canceller {

/// Builds the transform's tables, so that the first audio call does not have to. Any thread, any number of times.
void EchoCanceller_InitFft128();

/// In place, in the layout of SplitRadix_RealDft. The inverse gives the samples times 64.
void EchoCanceller_ForwardFft128(TimeBuffer& a);
void EchoCanceller_InverseFft128(TimeBuffer& a);

/// Half a sine wave, applied once before the transform and once after the inverse: the squares of its halves add to 1.
inline constexpr TimeBuffer kSquareRootWindow = [] {
  TimeBuffer window{};
  for (int k = 0; k < kFftLength; ++k) window[k] = static_cast<float>(constexpr_math::SinTurns(0.5 * k / kFftLength));
  return window;
}();

Spectrum Transform(TimeBuffer samples);
Spectrum TransformWindowed(TimeBuffer samples);
/// Undoes Transform, scale included.
TimeBuffer InverseTransform(const Spectrum& spectrum);

}  // namespace vozerididozirar::echo_canceller
