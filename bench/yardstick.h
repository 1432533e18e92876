#pragma once

#include <benchmark/benchmark.h>

namespace bench {

/// Says how much audio one iteration handled; call it after the timing loop. The benchmark then gets a row in the
/// table, which compares its processor time per second of audio with that of the yardstick: libopus encoding and
/// decoding 16 kHz mono speech (VOIP, 18 kbit/s, complexity 10). Any other counter is printed behind the row.
void SetAudioSeconds(benchmark::State& state, double seconds_per_iteration);

}  // namespace bench
