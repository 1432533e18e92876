/*
 * Adapts kissfft to separate real and imaginary arrays, with the real transform built on the
 * complex one. The real one's scratch array holds imaginary parts between steps, so one object
 * cannot serve two calls at once.
 */
#include "effects/beat/beat_fft.h"

#include <algorithm>
#include <cmath>

namespace varadid {

void BtComplexFft::process(bool inverse, const double* real_in, const double* imag_in, double* real_out,
                           double* imag_out) {
  // All input is copied before any output is written, which is what lets the arrays overlap.
  for (size_t i = 0; i < in_.size(); ++i) in_[i] = {real_in[i], imag_in ? imag_in[i] : 0};
  (inverse ? inverse_ : forward_).transform(in_.data(), out_.data());
  const double scale = inverse ? 1 / static_cast<double>(out_.size()) : 1;
  for (size_t i = 0; i < out_.size(); ++i) {
    real_out[i] = out_[i].real() * scale;
    imag_out[i] = out_[i].imag() * scale;
  }
}

void BtRealFft::forward(const double* samples, double* reals, double* imaginaries) {
  fft_.process(false, samples, nullptr, reals, imaginaries);
  // Exactly, or rounding would toss the phase of these bins between pi and -pi.
  imaginaries[0] = 0;
  if (scratch_.size() % 2 == 0) imaginaries[scratch_.size() / 2] = 0;
}

void BtRealFft::forwardMagnitude(const double* samples, double* magnitudes) {
  forward(samples, magnitudes, scratch_.data());
  for (size_t i = 0; i < scratch_.size(); ++i) magnitudes[i] = std::hypot(magnitudes[i], scratch_[i]);
}

void BtRealFft::inverse(const double* reals, const double* imaginaries, double* samples) {
  const size_t size = scratch_.size();
  for (size_t i = 0; i < size; ++i) {
    // The upper bins mirror the lower ones with the imaginary sign flipped: for N = 8, bin 5 is
    // taken from bin 3. This makes the result real.
    const size_t bin = std::min(i, size - i);
    samples[i] = reals[bin];
    scratch_[i] = bin == i ? imaginaries[bin] : -imaginaries[bin];
  }
  fft_.process(true, samples, scratch_.data(), samples, scratch_.data());
}

}  // namespace varadid
