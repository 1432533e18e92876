#pragma once

#include <cstdint>

namespace varadid {

/// A gain of 1, and a perfect correlation.
inline constexpr int32_t kOneQ14 = 16384;

/// Cross-fades the last `period` sample frames of the `output_samples` in `output` into the first ones of `tail`, and
/// appends the rest of the tail, as far as `total_samples` leave room for it. The counts are of all channels.
void ts_FadeOverPeriod(int channels, int16_t* output, int output_samples, int total_samples, const int16_t* tail,
                       int tail_samples, int period);

/// Mixes `from` into `to`; the weight of `from` falls by `decrement_q14` after each sample.
void ts_MixFade(const int16_t* from, const int16_t* to, int length, int16_t* weight_q14, int16_t decrement_q14,
                int16_t* output);

/// Lowers the gain from 1 by `slope_q20` after each sample.
void ts_FadeOut(int16_t* signal, int16_t slope_q20, int length);

/// Moves the gain by `increment_q20` after each sample, within 0 and 1, and returns the final gain. Works in place too.
int ts_Ramp(const int16_t* input, int length, int gain_q14, int32_t increment_q20, int16_t* output);
void ts_FadeIn(const int16_t* input, int length, int16_t* gain_q14, int16_t increment_q20, int16_t* output);

}  // namespace varadid
