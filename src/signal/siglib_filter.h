#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Words in one state of the quadrature-mirror filters. Each signal and direction needs two, zeroed at the start.
inline constexpr int kQmfStateWords = 6;
inline constexpr int kQmfMaxBandLength = 320;

/// Splits `length` samples into two bands of half the rate; the high band comes out mirrored in frequency.
/// The bands may overlap the input.
void SigLib_QmfAnalysis(const int16_t* in, int length, int16_t* low_band, int16_t* high_band, int32_t* state1,
                        int32_t* state2);

/// Joins two bands into 2 * `band_length` samples. The output may overlap the bands. Analysis and synthesis together
/// are an all-pass filter: they keep the magnitudes of a signal, not its phases.
void SigLib_QmfSynthesis(const int16_t* low_band, const int16_t* high_band, int band_length, int16_t* out,
                         int32_t* state1, int32_t* state2);

/// One polyphase branch of the two above: three first-order all-pass sections in series. Works in place too.
void SigLib_QmfAllPassCascade(const int32_t* in, int length, int32_t* out, const uint16_t* coefficients_q16,
                              int32_t* state);

/// An FIR filter evaluated at in[delay], in[delay + factor], ...; it reads back `coefficient_count` - 1 samples from
/// each. 0, or -1 with nothing written when there are no outputs, no coefficients or too few inputs.
int SigLib_DownsampleFast(const int16_t* in, int in_length, int16_t* out, int out_length,
                          const int16_t* coefficients_q12, int coefficient_count, int factor, int delay);

/// An all-pole filter (a_q12[0] is taken as 1) that keeps 12 more bits of each output in `out_low`. The states hold the
/// last `coefficient_count` - 1 outputs, the newest last. Returns `length`.
int SigLib_AllPoleFilterSplit(const int16_t* a_q12, int coefficient_count, const int16_t* in, int length,
                              int16_t* state, int state_length, int16_t* state_low, int state_low_length, int16_t* out,
                              int16_t* out_low, int out_low_length);

/// A saturating all-pole filter. The `coefficient_count` - 1 samples in front of `out` hold the past outputs.
void SigLib_AllPoleFilterQ12(const int16_t* in, int16_t* out, const int16_t* a_q12, int coefficient_count, int length);

/// A saturating FIR filter. The `coefficient_count` - 1 samples in front of `in` hold the past inputs.
void SigLib_AllZeroFilterQ12(const int16_t* in, int16_t* out, const int16_t* b_q12, int16_t coefficient_count,
                             int16_t length);

}  // namespace vozerididozirar
