#pragma once

#include <array>
#include <cstdint>

namespace varadid {

/// A cheap level check: the largest magnitude among every fifth sample, or -1 when there are none.
int32_t SampledPeakAbs(const int16_t* samples, int32_t count);

/// Rounds halves away from zero. Saturates; NaN gives 0.
int32_t RoundToInt(double value);

/// True for no samples, too.
bool IsAllZero(const int16_t* samples, int32_t count);

void FillInt16(int16_t* destination, int16_t value, int32_t count);

/// Appends to "capture.pcm" in the working folder, which the first call creates. 1 when written, else 0.
int32_t DumpCapturePcm(const void* bytes, int32_t length);

/// A second-order high-pass filter that takes DC and rumble out of captured audio.
struct EngineHighPassState {
  /// The last two outputs, each as a high part (half the output) and a 15-bit fraction. A clipped input overshoots to
  /// more than twice full scale, so the high part is kept in 32 bits: in 16 it would wrap to the other sign.
  std::array<int32_t, 4> y;
  std::array<int16_t, 2> x;                 ///< The last two inputs.
  std::array<int16_t, 5> coefficients_q12;  ///< b0, b1, b2, -a1, -a2.
};

/// Both return 0.
int32_t EngineHighPass_Init(EngineHighPassState* state, int32_t sample_rate_hz);
int32_t EngineHighPass_Filter(EngineHighPassState* state, int16_t* samples, int32_t count);

}  // namespace varadid
