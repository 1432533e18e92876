#pragma once

#include <complex>
#include <vector>

#include <kissfft/kissfft.hh>

namespace varadid {

/// A transform of N points, N above 0, on separate real and imaginary parts. Only the inverse is scaled, by 1 / N.
class BtComplexFft {
 public:
  explicit BtComplexFft(size_t size) : forward_(size, false), inverse_(size, true), in_(size), out_(size) {}

  /// Null for `imag_in` stands for zeros. An output may be an input.
  void process(bool inverse, const double* real_in, const double* imag_in, double* real_out, double* imag_out);

 private:
  const kissfft<double> forward_;
  const kissfft<double> inverse_;
  std::vector<std::complex<double>> in_;
  std::vector<std::complex<double>> out_;
};

/// The same for a real signal.
class BtRealFft {
 public:
  explicit BtRealFft(size_t size) : fft_(size), scratch_(size) {}

  /// These give all N bins.
  void forward(const double* samples, double* reals, double* imaginaries);
  void forwardMagnitude(const double* samples, double* magnitudes);

  /// Takes the bins 0 to N / 2.
  void inverse(const double* reals, const double* imaginaries, double* samples);

 private:
  BtComplexFft fft_;
  std::vector<double> scratch_;
};

}  // namespace varadid
