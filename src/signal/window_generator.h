#pragma once

#include <complex>

namespace vozerididozirar {

/// Symmetric windows. A length under 2 or a null window is fatal.
class WindowGenerator {
 public:
  WindowGenerator() = delete;

  /// Starts and ends at 0.
  static void HanningWindow(int length, float* window);

  /// Kaiser-Bessel-derived: at an even length, its square adds up to 1 when overlapped by half.
  static void KbdWindow(float alpha, int length, float* window);
};

/// A polynomial for the modified Bessel function I0, accurate up to |x| = 3.75.
std::complex<float> BesselI0Complex(std::complex<float> x);

}  // namespace vozerididozirar
