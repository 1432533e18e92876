#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/speech/tables/resampler_tables.h"

/// The filters that the resampler and the pitch search are built from. `n` counts input samples.
namespace varadid::speech {

using IirState = std::array<int32_t, 6>;
using TwoStates = std::span<int32_t, 2>;

/// Half-band filters of one all-pass section for each phase.
void SpeechCodec_ResampleUp2(TwoStates state, int16_t* out, const int16_t* in, int n);
void SpeechCodec_ResampleDown2(TwoStates state, int16_t* out, const int16_t* in, int n);

/// The same with samples repeated or added in pairs: good enough only far above the audible band.
void SpeechCodec_ResampleUp4(TwoStates state, int16_t* out, const int16_t* in, int n);
void SpeechCodec_ResampleDown4(TwoStates state, int16_t* out, const int16_t* in, int n);

/// Two all-pass sections for each phase, and a notch on the nearest images.
void SpeechCodec_ResampleUp2Hq(IirState& state, int16_t* out, const int16_t* in, int n);

/// y = x + a0 y[-1] + a1 y[-2].
void SpeechCodec_ResampleAr2(TwoStates state, int32_t* out_q8, const int16_t* in, std::array<int16_t, 2> a_q14, int n);

void SpeechCodec_ResampleArma4(IirState& state, int16_t* out, const int16_t* in, const Arma4Filter& filter, int n);

// These three write a sample for each multiple of `step_q16` below `n` and return the end of what they wrote. The
// input holds a filter's length of history before its `n` new samples.
int16_t* Interpolate(int16_t* out, const int16_t* in, int n, int32_t step_q16);
int16_t* SpeechCodec_ResampleFir1(int16_t* out, const int32_t* in_q8, int n, const DownFirFilter& filter,
                                  int32_t step_q16);
int16_t* SpeechCodec_ResampleFirN(int16_t* out, const int32_t* in_q8, int n, const DownFirFilter& filter,
                                  int32_t step_q16, int phases);

}  // namespace varadid::speech
