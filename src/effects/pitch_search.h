#pragma once

#include <cstdint>

namespace varadid {

/// Whether ts_DecimateTo4k() has a filter for this rate.
bool CanDecimateTo4k(int sample_rate_hz);

/// Keeps one sample in 2 * (rate / 8000), which from 44100 Hz gives 4410 Hz. `compensate` skips the filter's delay.
/// 0, or -1 with nothing written for a rate without a filter or too short a signal.
int ts_DecimateTo4k(const int16_t* signal, int length, int output_length, int sample_rate_hz, bool compensate,
                    int16_t* output);

/// Finds the `peaks` highest of `count` correlations at 4 kHz. Each index is in samples of 8000 * `multiplier` Hz.
/// For one peak `values` has an entry beyond `count`; for more, each peak found is erased from it.
void ts_FindPitchPeak(int16_t* values, int count, int peaks, int multiplier, int* indices, int16_t* peak_values);

/// Fits a parabola to the three `points` around the 4 kHz lag `*index`, and moves that to the parabola's top, in
/// samples of 8000 * `multiplier` Hz. The multiplier is from 1 to 6.
void ts_RefinePeak(const int16_t* points, int multiplier, int* index, int16_t* value);

/// The first lag at which `signal` differs least from its own past, of which `max_lag` samples lie in front of it.
/// -1, with the largest distortion, when there is no lag to try.
int ts_LeastDistortionLag(const int16_t* signal, int min_lag, int max_lag, int length, int32_t* distortion);

}  // namespace varadid
