#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/common/frame.h"

/// Linear prediction by the autocorrelation method: window, correlate, Schur recursion, step-up.
namespace varadid::speech {

enum class WindowSlope { kRising, kFalling };

/// Applies a quarter of a sine; `length` is a multiple of 4 from 16 to 120.
void SpeechEnc_SineWindow(int16_t* out, const int16_t* in, WindowSlope slope, int length);

/// Applies a window that is flat between a rising and a falling slope.
void ApplyFlatTopWindow(int16_t* out, const int16_t* in, int length, int slope_length);

struct Autocorrelation {
  std::array<int32_t, kMaxLpcOrder + 1> r;  ///< r[0] has its top bit at bit 28.
  int scale;                                ///< The right shift that has been applied.
};

Autocorrelation SpeechEnc_Autocorrelation(const int16_t* x, int n, int order);

/// With all-pass sections in place of the delays, which resolves low frequencies better. `order` is even.
Autocorrelation SpeechEnc_WarpedAutocorrelation(const int16_t* x, int32_t warping_q16, int n, int order);

struct Reflections {
  std::array<int32_t, kMaxLpcOrder> k;
  int32_t residual_energy;
};

/// The residual energy is relative to an r[0] that is brought to Q30.
Reflections SpeechEnc_ReflectionQ15(const Autocorrelation& correlation, int order);

/// Slower and more precise.
Reflections SpeechEnc_ReflectionQ16(const Autocorrelation& correlation, int order);

/// Both give Q24.
WideLpc SpeechEnc_ReflectionToLpc(const Reflections& reflections_q15, int order);
WideLpc SpeechEnc_ReflectionToLpcQ16(const Reflections& reflections_q16, int order);

}  // namespace varadid::speech
