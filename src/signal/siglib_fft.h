#pragma once

#include <cstdint>

#include "system/freed_by.h"

namespace vozerididozirar {

/// The fixed-point transforms take up to 2^10 points. Complex data is interleaved: real, imaginary.
inline constexpr int kSigLibMaxFftOrder = 10;

/// The `mode` of the complex transforms: truncating butterflies, or rounding ones with 14 guard bits.
inline constexpr int kSigLibFftFast = 0;
inline constexpr int kSigLibFftAccurate = 1;

/// Puts 2^order complex values into bit-reversed order, as the two transforms below expect them.
void SigLib_BitReversePermute(int16_t* complex_data, int order);

/// The transform divided by its length. 0, or -1 for an order out of range.
int SigLib_FftInPlace(int16_t* complex_data, int order, int mode);

/// The inverse transform in block floating point. Returns the right shifts that it took to avoid overflow: the output
/// is the plain inverse sum divided by 2^result. -1 for an order out of range.
int SigLib_InverseFftInPlace(int16_t* complex_data, int order, int mode);

/// Never changed after creation, so threads may share one.
struct RealFftPlan {
  int32_t order;
};

/// Null for an order out of range or without memory.
RealFftPlan* SigLib_RealFftCreate(int order);
void SigLib_RealFftFree(RealFftPlan* plan);

/// n samples to the n / 2 + 1 complex bins from 0 Hz to half the rate (n + 2 values), divided by n. Returns 0.
int SigLib_RealFftForward(const RealFftPlan* plan, const int16_t* samples, int16_t* spectrum);

/// The way back. Shifting `samples` left by the result restores the input of the forward transform.
int SigLib_RealFftInverse(const RealFftPlan* plan, const int16_t* spectrum, int16_t* samples);

using ScopedRealFftPlan = FreedBy<RealFftPlan, SigLib_RealFftFree>;

/// The rising half of a Hann window.
void SigLib_HalfHannWindow(int16_t* window_q14, int16_t size);

}  // namespace vozerididozirar
