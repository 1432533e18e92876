#pragma once

#include <cstdint>
#include <vector>

#include "effects/beat/phase_vocoder.h"
#include "effects/beat/window.h"

namespace varadid {

enum DetectionType : int32_t {
  kHighFrequencyContent = 1,
  kSpectralDifference = 2,
  kPhaseDeviation = 3,
  kComplexSpectralDifference = 4,
  kBroadbandEnergyRise = 5,
};

struct OnsetConfig {
  uint32_t step_size;
  uint32_t frame_length;  ///< Above 0.
  DetectionType type;
  double rise_db = 3;  ///< What kBroadbandEnergyRise counts as a rise.
  bool whitening = false;
  double relax_coefficient = -1;  ///< Of the whitening. A negative value of either selects its default.
  double whitening_floor = -1;
};

/// Reduces each frame of a signal to one number, which rises when something starts to sound.
class DetectionFunction {
 public:
  explicit DetectionFunction(const OnsetConfig& config);

  double fromSamples(const double* samples);
  /// Takes frame_length / 2 + 1 bins.
  double fromSpectrum(const double* reals, const double* imaginaries);

  /// Of the last frame.
  Doubles magnitudes() const { return magnitudes_; }

 private:
  struct BinHistory {
    double magnitude = 0;
    double phase = 0;
    double older_phase = 0;
    double peak = 0;
  };

  void whitenBins();
  double evaluate();
  double Novelty(size_t bin) const;

  const OnsetConfig config_;
  const Window<double> window_;
  PhaseVocoder vocoder_;
  std::vector<double> windowed_;
  std::vector<double> magnitudes_;
  std::vector<double> phases_;
  std::vector<double> unwrapped_;
  std::vector<BinHistory> history_;
};

}  // namespace varadid
