#pragma once

#include <cstdint>

#include "preproc/noise_spectrum.h"

namespace vozerididozirar::preproc {

/// Estimates the background noise of each bin, also while somebody speaks, by minima-controlled recursive averaging.
///
/// A first search for the spectrum's recent minimum tells roughly which bins hold no speech. A second search over those
/// alone gives a cleaner minimum, and a bin's distance from that decides how much of it enters the average.
class NoiseEstimator {
 public:
  NoiseEstimator() = default;
  NoiseEstimator(int32_t rate_hz, int bins);

  void Update(const BinValues& power);
  /// Follows the quietest stretches into floor_noise(). Time with echo in it does not count toward a rise.
  void UpdateFloor(bool echo_present);

  const BinValues& noise() const { return noise_; }
  /// The level of the room at its quietest, which comfort noise imitates.
  const BinValues& floor_noise() const { return floor_noise_; }

 private:
  /// A spectrum averaged over time, with its minimum over the last one to two windows.
  struct MinimumSearch {
    void Start(const BinValues& spectrum) { smoothed = minimum = window_minimum = spectrum; }
    void Average(const BinValues& spectrum, int bins, float keep);
    void Search(int bins, bool window_ended);

    BinValues smoothed{};
    BinValues minimum{};
    BinValues window_minimum{};
  };

  bool WaitsForSignal(const BinValues& power);
  int WindowFrames() const;
  int FloorFrames() const;
  BinValues SmoothOverFrequency(const BinValues& values) const;
  BinValues SpectrumWithoutSpeech(const BinValues& power) const;
  BinValues EstimatePresence(const BinValues& power);

  int bins_ = 0;
  float keep_ = 0;  ///< Of the averages over time.
  int waited_frames_ = 0;
  int64_t frames_ = 0;  ///< Since the wait for a signal ended.
  int frames_in_window_ = 0;
  MinimumSearch first_;
  MinimumSearch second_;
  BinValues prior_snr_{};
  BinValues level_{};
  BinValues noise_{};

  int frames_without_echo_ = 0;
  BinValues floor_noise_{};
  BinValues running_minimum_{};
};

}  // namespace vozerididozirar::preproc
