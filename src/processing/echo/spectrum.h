#pragma once

#include <array>

#include "processing/echo_framing.h"

/// The parts of the floating-point echo canceller. Samples are floats in the int16 range.
namespace vozerididozirar::echo_canceller {

using namespace echo_framing;

/// The adaptive filter spans this many blocks of the echo path: 64 ms at 16 kHz.
inline constexpr int kPartitions = 16;
inline constexpr int kMaxBands = 3;

/// Keeps quotients and logarithms of powers finite in silence.
inline constexpr float kTiny = 1e-10F;

using Block = std::array<float, kBlockLength>;
/// The previous block, then the current one.
using TimeBuffer = std::array<float, kFftLength>;
using PerBin = std::array<float, kBins>;

constexpr PerBin EveryBin(float value) {
  PerBin bins{};
  bins.fill(value);
  return bins;
}

/// `im` has the sign of EchoCanceller_ForwardFft128, and is 0 in the first and the last bin.
struct Spectrum {
  PerBin re{};
  PerBin im{};

  float power(int bin) const { return re[bin] * re[bin] + im[bin] * im[bin]; }
};

/// Entry p answers the far block of age p.
using Filter = std::array<Spectrum, kPartitions>;

/// The spectra of the last blocks, one for each partition of the filter.
class SpectrumHistory {
 public:
  void Push(const Spectrum& spectrum) {
    newest_ = (newest_ + kPartitions - 1) % kPartitions;
    spectra_[newest_] = spectrum;
  }
  const Spectrum& operator[](int age) const { return spectra_[(newest_ + age) % kPartitions]; }

 private:
  std::array<Spectrum, kPartitions> spectra_;
  int newest_ = 0;
};

}  // namespace vozerididozirar::echo_canceller
