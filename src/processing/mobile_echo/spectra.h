#pragma once

#include <array>
#include <cstdint>

#include "processing/echo_framing.h"

/// The mobile echo control's blocks in the frequency domain.
namespace vozerididozirar::mobile_echo {

using echo_framing::kBins;
using echo_framing::kBlockLength;
using echo_framing::kFftLength;
using echo_framing::kLastBin;

inline constexpr int16_t kUnityQ14 = 1 << 14;

using Gains = std::array<int16_t, kBins>;
using TimeBuffer = std::array<int16_t, kFftLength>;

/// A block is scaled up to fill its 16 bits before it is transformed; `q` says by how many.
struct Magnitudes {
  std::array<uint16_t, kBins> bins{};
  int q = 0;
};

/// Real and imaginary parts in turn, with the sign of the forward transform.
using Spectrum = std::array<int16_t, 2 * kBins>;

Magnitudes Analyse(const TimeBuffer& samples, Spectrum& spectrum);

/// Gives the next block, by overlapping the spectrum's first half with `overlap`, which receives the second.
void Synthesise(const Spectrum& spectrum, int q, std::array<int16_t, kBlockLength>& overlap, int16_t* out);

/// Fills what the suppressor has taken with noise like the background, so that the line does not sound dead.
class ComfortNoise {
 public:
  void Add(const Magnitudes& near_end, const Gains& gains_q14, Spectrum& spectrum);

 private:
  struct Floor {
    void Follow(int32_t magnitude_q15, int fall_shift);

    // That of a quiet room, about -65 dBFS. The floor only creeps upwards: from 0 the line would be dead for a minute.
    int32_t level_q15 = 1 << 15;
    int32_t blocks_too_low = 0;
    int32_t blocks_too_high = 0;
  };

  std::array<Floor, kBins> floors_{};
  int blocks_ = 0;
  uint32_t seed_ = 666;
};

}  // namespace vozerididozirar::mobile_echo
