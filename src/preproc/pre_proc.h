#pragma once

#include <cstdint>

namespace vozerididozirar {

/// The echo and noise engine for one pair of a capture channel and a render channel, at 8, 16 or 32 kHz.
///
/// Every 10 ms the render side queues what it plays with PreProc_BufferFarend and the capture side cleans what it heard
/// with PreProc_Process. The echo stage finds the delay between the two and subtracts the linear echo; the noise stage
/// suppresses noise and what echo is left. The output lags the input by 96, 144 or 288 samples at the three rates.
///
/// An instance has no lock: its owner keeps calls from overlapping. Instances share nothing that changes, and only
/// PreProc_Create and PreProc_Init allocate.
struct PreProcState;

enum PreProcResult : int {
  kPreProcFailed = -1,  ///< One of the stages refused the call.
  kPreProcOk = 0,
  kPreProcRateMismatch = 1,
  kPreProcNullPointer = 2,
  kPreProcBadLength = 4,
  kPreProcBadRate = 5,
  kPreProcNsCreateFailed = 7,
};

/// Returns an instance that still needs PreProc_Init, or null with the reason in `*error` (untouched on success).
PreProcState* PreProc_Create(int* error);
int PreProc_Free(PreProcState* state);

/// Sets the rate and forgets all that was learnt; may be repeated at any time. The three rates must be the same one of
/// 8000, 16000 and 32000, else kPreProcRateMismatch and nothing changes.
int PreProc_Init(PreProcState* state, int32_t rate1_hz, int32_t rate2_hz, int32_t rate3_hz);

/// Queues 80, 160 or 320 full-band samples that are about to be played. What no longer fits in the queue is dropped.
int PreProc_BufferFarend(PreProcState* state, const int16_t* far_end, int16_t count);

/// Cleans captured audio given as one full band, or as the two 16 kHz bands of a 32 kHz block. Works in place.
int PreProc_Process(PreProcState* state, const int16_t* const* in_bands, int band_count, int16_t samples_per_band,
                    int16_t* const* out_bands, bool echo_on, bool noise_on);

/// Cleans whole 10 ms blocks, 320 samples at most. Works in place.
int PreProc_ProcessFullBand(PreProcState* state, const int16_t* in, int16_t count, int16_t* out, int* out_count,
                            bool echo_on, bool noise_on);

/// Writes 1 when the noise stage found residual echo in the last block, else 0.
int PreProc_GetEchoFlag(const PreProcState* state, int* flag);

/// Switches on a treble cut that lasts until the next PreProc_Init. It exists at 16 kHz only.
void PreProc_ApplyEqSetting(PreProcState* state);

/// Restarts the grace period during which the far-end history waits for a render side that delivers nothing.
int PreProc_ResetBlockCounter(PreProcState* state);

}  // namespace vozerididozirar
