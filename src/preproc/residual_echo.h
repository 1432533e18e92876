#pragma once

#include <array>

#include "preproc/noise_spectrum.h"

namespace vozerididozirar::preproc {

/// Estimates how much echo the adaptive filter has left in each bin.
///
/// What is left is taken to be a multiple of what was removed: a large one while the cleaned signal holds nothing that
/// the echo could not explain, a small one as soon as it does, because then the near side is speaking.
class ResidualEchoEstimator {
 public:
  ResidualEchoEstimator() = default;
  explicit ResidualEchoEstimator(int bins) : bins_(bins) {}

  void Update(const BinValues& cleaned_power, const BinValues& removed_power, const BinValues& noise);
  /// Assumes the worst for half a second, while the filter learns the echo path anew.
  void NotifyDelayChange() { distrusted_frames_ = 50; }

  const BinValues& residual() const { return residual_; }
  bool echo_present() const { return echo_present_; }

 private:
  static constexpr int kLowBins = 48;  // Up to 3 kHz at every rate: where speech has its energy.

  void TrackNearSpeech(const BinValues& cleaned_power, const BinValues& echo, const BinValues& noise);
  float ChooseOverestimate();

  int bins_ = 0;
  BinValues smoothed_echo_{};
  BinValues residual_{};
  std::array<float, kLowBins> excess_power_{};  ///< What the echo cannot explain.
  std::array<float, kLowBins> smoothed_power_{};
  float speech_energy_ = 0;
  float error_energy_ = 0;
  float noise_energy_ = 0;
  int distrusted_frames_ = 0;
  bool echo_present_ = false;
};

}  // namespace vozerididozirar::preproc
