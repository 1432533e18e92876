#pragma once

#include <vector>

#include "support/signals.h"

namespace test {

/// Low-passed noise at 16 kHz, which the echo detector takes for an active signal throughout.
inline Pcm ColouredNoise(double seconds, uint64_t seed) {
  return Convolve(WhiteNoise(16000, seconds, 3000, seed), std::vector<double>(8, 0.25));
}

}  // namespace test
