#include "signal/window_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "system/checks.h"

namespace vozerididozirar {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void CheckWindow(int length, const float* window) {
  RAVO_CHECK_GT(length, 1);
  RAVO_CHECK(window != nullptr);
}

}  // namespace

std::complex<float> BesselI0Complex(std::complex<float> x) {
  const std::complex<float> y = (x / 3.75f) * (x / 3.75f);
  std::complex<float> result = 0.0045813f;
  for (float coefficient : {0.0360768f, 0.2659732f, 1.2067492f, 3.0899425f, 3.5156229f, 1.0f}) {
    result = coefficient + y * result;
  }
  return result;
}

void WindowGenerator::HanningWindow(int length, float* window) {
  CheckWindow(length, window);
  for (int i = 0; i < length; ++i) {
    window[i] = 0.5f * (1 - std::cos(2 * kPi * static_cast<float>(i) / static_cast<float>(length - 1)));
  }
}

void WindowGenerator::KbdWindow(float alpha, int length, float* window) {
  CheckWindow(length, window);
  // The rising half is the root of the running sum of a Kaiser window. At an odd length the last point lies beyond
  // that window's end, where the root below is imaginary.
  const int half = (length + 1) / 2;
  float sum = 0;
  for (int i = 0; i <= half; ++i) {
    const float r = 4 * static_cast<float>(i) / static_cast<float>(length) - 1;
    sum += BesselI0Complex(kPi * alpha * std::sqrt(std::complex<float>(1 - r * r))).real();
    window[i] = sum;
  }
  for (int i = 0; i < half; ++i) window[i] = std::sqrt(window[i] / sum);
  std::reverse_copy(window, window + length / 2, window + half);
}

}  // namespace vozerididozirar
