/*
 * Converts frames to magnitudes and phases, and keeps a running phase for each bin that does not
 * jump at full turns. Samples pass through the FFT first, while ready spectra enter at
 * analyseSpectrum(); both end in unwrap(). That step relies on the previous frame, so frames must
 * follow each other by one hop until restart().
 */
#include "effects/beat/phase_vocoder.h"

#include <algorithm>
#include <cmath>

#include "effects/beat/beat_math.h"

namespace varadid {

PhaseVocoder::PhaseVocoder(uint32_t frame_size, uint32_t hop)
    : hop_(hop),
      fft_(frame_size),
      time_(frame_size),
      reals_(frame_size),
      imaginaries_(frame_size),
      last_phases_(frame_size / 2 + 1) {
  restart();
}

void PhaseVocoder::restart() {
  // Starting one advance behind zero makes the prediction for the first frame 0, so its unwrapped
  // phase is just its principal value.
  for (size_t bin = 0; bin < last_phases_.size(); ++bin) last_phases_[bin] = -Advance(bin);
  last_unwrapped_ = last_phases_;
}

void PhaseVocoder::analyseSamples(const double* samples, double* magnitudes, double* phases, double* unwrapped) {
  std::copy_n(samples, time_.size(), time_.begin());
  // Puts the middle of the frame at index 0, which is where the FFT measures phase from: 0 1 2 3
  // becomes 2 3 0 1.
  swapHalves();
  fft_.forward(time_.data(), reals_.data(), imaginaries_.data());
  analyseSpectrum(reals_.data(), imaginaries_.data(), magnitudes, phases, unwrapped);
}

void PhaseVocoder::analyseSpectrum(const double* reals, const double* imaginaries, double* magnitudes, double* phases,
                                   double* unwrapped) {
  for (size_t bin = 0; bin < last_phases_.size(); ++bin) {
    magnitudes[bin] = std::sqrt(reals[bin] * reals[bin] + imaginaries[bin] * imaginaries[bin]);
    phases[bin] = std::atan2(imaginaries[bin], reals[bin]);
  }
  unwrap(phases, unwrapped);
}

void PhaseVocoder::swapHalves() {
  const auto middle = time_.begin() + std::ssize(time_) / 2;
  std::swap_ranges(time_.begin(), middle, middle);
}

void PhaseVocoder::unwrap(const double* phases, double* unwrapped) {
  for (size_t bin = 0; bin < last_phases_.size(); ++bin) {
    const double advance = Advance(bin);
    // The deviation from the predicted phase, reduced to within half a turn. With a last phase of
    // 3, an advance of 1.571 and a new phase of -1.5, it is 0.212, so the unwrapped phase grows by
    // 1.783.
    const double error = bt_PrincipalArgument(phases[bin] - (last_phases_[bin] + advance));
    unwrapped[bin] = last_unwrapped_[bin] = last_unwrapped_[bin] + advance + error;
    last_phases_[bin] = phases[bin];
  }
}

double PhaseVocoder::Advance(size_t bin) const {
  return 2 * kBeatPi * hop_ * static_cast<double>(bin) / static_cast<double>(time_.size());
}

}  // namespace varadid
