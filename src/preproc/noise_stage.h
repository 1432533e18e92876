#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Suppresses noise and residual echo in 10 ms frames and fills the holes with comfort noise. It works on overlapping
/// windows, so its output lags by 6 ms.
struct PreNsState;

/// Returns 0, or -1 without memory.
int PreNs_Create(PreNsState** state);
int PreNs_Free(PreNsState* state);

/// Forgets all estimates. For a rate other than 8000, 16000 or 32000 it returns -1, as processing does from then on.
int PreNs_Init(PreNsState* state, int32_t rate_hz);

/// Takes the two outputs of the echo stage. Returns -1 and writes nothing unless `count` is one frame.
int PreNs_Process(PreNsState* state, const int16_t* cleaned, const int16_t* removed_echo, int16_t* out, int count);

/// Suppresses noise alone, and adds no comfort noise.
int PreNs_ProcessNoReference(PreNsState* state, const int16_t* in, int16_t* out, int count);

/// 1 when the last frame was judged to hold residual echo, else 0.
int PreNs_EchoFlag(const PreNsState* state);

/// Cuts the treble until the next PreNs_Init; at 16 kHz only.
void PreNs_EnableEq(PreNsState* state);

/// Suppresses echo at full strength for the next 50 frames.
void PreNs_NotifyDelayChange(PreNsState* state);

/// Writes a terminated text and returns 0, or returns -1 if it does not fit.
int PreNs_GetVersion(char* buffer, int16_t size);

}  // namespace vozerididozirar
