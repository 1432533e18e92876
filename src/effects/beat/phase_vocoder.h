#pragma once

#include <cstdint>
#include <vector>

#include "effects/beat/beat_fft.h"

namespace varadid {

/// Gives the bins 0 to N / 2 of successive frames as magnitudes and phases, and follows each phase across its turns.
class PhaseVocoder {
 public:
  PhaseVocoder(uint32_t frame_size, uint32_t hop);

  /// Takes N windowed samples. Phases are those at the middle of the frame.
  void analyseSamples(const double* samples, double* magnitudes, double* phases, double* unwrapped);
  /// Takes N / 2 + 1 bins.
  void analyseSpectrum(const double* reals, const double* imaginaries, double* magnitudes, double* phases,
                       double* unwrapped);
  void restart();

 private:
  void swapHalves();
  void unwrap(const double* phases, double* unwrapped);
  /// How far a steady tone at the centre of the bin turns from one frame to the next.
  double Advance(size_t bin) const;

  const uint32_t hop_;
  BtRealFft fft_;
  std::vector<double> time_;
  std::vector<double> reals_;
  std::vector<double> imaginaries_;
  std::vector<double> last_phases_;
  std::vector<double> last_unwrapped_;
};

}  // namespace varadid
