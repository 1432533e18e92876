#pragma once

#include <cstdint>

#include "preproc/echo_core_error.h"

namespace vozerididozirar {

struct PreEchoFilter;

/// Lines the far end up with its echo for the adaptive filter.
///
/// It queues the far end, cuts both signals into partitions, estimates the delay between them, and gives the filter
/// each near partition together with the far one that caused its echo. It looks back 150 partitions: 600 ms, or 1.2 s
/// at 8 kHz. Functions return 0, or -1 with the reason in PreEcho_LastError.
struct PreEchoCore;

int PreEcho_Create(PreEchoCore** core);
int PreEcho_Free(PreEchoCore* core);

/// Starts afresh at 8000, 16000 or 32000 Hz. Allocates only for another rate than before.
int PreEcho_Init(PreEchoCore* core, int32_t rate_hz);

/// Queues 80, 160 or 320 samples. What no longer fits is dropped.
int PreEcho_BufferFarend(PreEchoCore* core, const int16_t* far_end, int16_t count);

/// Splits 80, 160 or 320 samples into what remains without the echo and the echo that was removed. Both lag by 48
/// samples, or 96 at 32 kHz. `filter` must be set up for the core's partition.
int PreEcho_Process(PreEchoCore* core, PreEchoFilter* filter, const int16_t* near_end, int16_t count, int16_t* cleaned,
                    int16_t* echo);

/// Whether the applied delay has changed since the last call.
bool PreEcho_TakeDelayChange(PreEchoCore* core);

/// In partitions.
int PreEcho_AppliedDelay(const PreEchoCore* core);

void PreEcho_ResetBlockCounter(PreEchoCore* core);

/// An EchoCoreError, 0 while nothing has failed, or -1 for a null core.
int32_t PreEcho_LastError(const PreEchoCore* core);

}  // namespace vozerididozirar
