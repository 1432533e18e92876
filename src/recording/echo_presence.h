#pragma once

#include <cstdint>

#include "system/freed_by.h"

namespace varadid {

// Decides whether a second 16 kHz signal carries a delayed copy of a first. A block counts as echo when both signals
// are active and the delay at which they are most coherent has held still for 19 blocks. Only the first 60 s are
// analysed; the verdict then stands. For one thread at a time. Only creation allocates.

struct EchoPresenceDetector;

inline constexpr int kEchoPresenceRateHz = 16000;
inline constexpr int kEchoPresenceBlockSamples = 256;

/// Null for another rate, a range under one block (16 ms), or without memory.
EchoPresenceDetector* EchoPresence_Create(int sample_rate_hz, int delay_range_ms);
void EchoPresence_Free(EchoPresenceDetector* detector);

/// Takes any number of samples of each signal, both starting at the same moment.
void EchoPresence_Feed(EchoPresenceDetector* detector, const int16_t* first, const int16_t* second, int count);

/// 1 when more than 30% of the blocks in which the first signal was active came back as echo, else 0.
int EchoPresence_HasEcho(const EchoPresenceDetector* detector);

/// 1 when the signal was active in the latest analysed block, else 0. Active means far from white, whatever the level.
int EchoPresence_FirstSignalActive(const EchoPresenceDetector* detector);
int EchoPresence_SecondSignalActive(const EchoPresenceDetector* detector);

using ScopedEchoPresence = vozerididozirar::FreedBy<EchoPresenceDetector, EchoPresence_Free>;

}  // namespace varadid
