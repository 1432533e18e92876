#pragma once

#include <cstdint>

#include "processing/noise/spectrum.h"

namespace vozerididozirar::fixed_ns {

/// The noise that the filter works against: each bin follows the input as far as it is free of speech.
class NoiseTracker {
 public:
  void Update(const Spectrum& spectrum, const PerBin<uint16_t>& non_speech_q8);
  /// Changes the format so that the strongest bin has kNoiseBits. Must run between two updates.
  void Normalise(int bins);

  const NoiseSpectrum& noise() const { return noise_; }
  /// A more cautious estimate, learnt in clear pauses only, in the format of the last spectrum.
  const PerBin<int32_t>& pause_magnitudes() const { return pause_magnitudes_; }

 private:
  /// The bits that the estimate has below those that are compared with the input.
  static constexpr int kGuardBits = 11;
  /// Those of the strongest bin between two updates; an update can add about 26 times as much.
  static constexpr int kNoiseBits = 27;

  void UpdateNoise(const Spectrum& spectrum, const PerBin<uint16_t>& non_speech_q8);
  void UpdatePauses(const Spectrum& spectrum, const PerBin<uint16_t>& non_speech_q8);

  NoiseSpectrum noise_ = {.magnitudes = {}, .q = kGuardBits};
  PerBin<int32_t> pause_magnitudes_{};
  int pause_q_ = 0;
};

}  // namespace vozerididozirar::fixed_ns
