#pragma once

#include <cstdint>
#include <vector>

#include "support/signals.h"

/// Slow models of the fixed-point rate converters, written from their description: every filter is a stream that keeps
/// its own history, in 64-bit arithmetic, so that a whole signal goes through in one piece. Each starts from rest.
namespace test::reference {

Pcm DownsampleBy2(PcmView in);
Pcm UpsampleBy2(PcmView in);

/// The 10 ms converters between 8, 16, 22 and 48 kHz ("22" is 22000 Hz), over a whole number of frames.
Pcm Resample16To22(PcmView in);
Pcm Resample22To16(PcmView in);
Pcm Resample22To8(PcmView in);
Pcm Resample8To22(PcmView in);
Pcm Resample16To48(PcmView in);
Pcm Resample48To16(PcmView in);
Pcm Resample48To8(PcmView in);
Pcm Resample8To48(PcmView in);

/// Speech, quiet and loud noise, tones, silence, a full-scale square and sudden jumps of level, in about `seconds`.
Pcm VariedSignal(int rate_hz, double seconds = 4, uint64_t seed = 1);

}  // namespace test::reference
