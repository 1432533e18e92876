/*
 * Computes the multipliers of a window once, at construction, and then serves them by index. The
 * type picks either a triangle or a sum of cosines given by its weights. Multipliers start as 1,
 * and what a builder does not touch keeps that value.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/beat/beat_math.h"

namespace varadid {

enum WindowType : int32_t {
  kRectangularWindow = 0,
  kBartlettWindow = 1,
  kHammingWindow = 2,
  kHanningWindow = 3,
  kBlackmanWindow = 4,
  kBlackmanHarrisWindow = 5,
};

/// A periodic analysis window.
template <typename T>
class Window {
 public:
  Window(WindowType type, size_t size) : multipliers_(size, 1) { build(type); }

  T operator[](size_t index) const { return multipliers_[index]; }

 private:
  void build(WindowType type) {
    switch (type) {
      case kRectangularWindow:
        return multipliers_.assign(multipliers_.size(), 0.5);
      case kBartlettWindow:
        return BuildTriangle();
      case kHammingWindow:
        return BuildCosines({0.54, -0.46});
      case kHanningWindow:
        return BuildCosines({0.5, -0.5});
      case kBlackmanWindow:
        return BuildCosines({0.42, -0.5, 0.08});
      case kBlackmanHarrisWindow:
        return BuildCosines({0.35875, -0.48829, 0.14128, -0.01168});
    }
  }

  void BuildTriangle() {
    const size_t size = multipliers_.size();
    if (size == 2) return multipliers_.assign({0, 0});
    // The loop below would give 0, 1, 1 here.
    if (size == 3) return multipliers_.assign({0, T{2} / 3, T{2} / 3});
    const size_t half = size / 2;
    for (size_t i = 0; i < half; ++i) {
      multipliers_[i] = static_cast<T>(i) / static_cast<T>(half);
      // Fills the falling half from the rising one: size 4 gives 0, 0.5, 1, 0.5. With an odd size
      // the middle element is not written and stays 1.
      multipliers_[size - half + i] = 1 - multipliers_[i];
    }
  }

  void BuildCosines(std::initializer_list<double> harmonics) {
    const size_t size = multipliers_.size();
    // A single multiplier stays 1, as the Hanning formula would make it 0 and silence the frame.
    for (size_t i = 0; size >= 2 && i < size; ++i) {
      double sum = 0;
      double harmonic = 0;
      for (const double weight : harmonics) {
        // The first weight belongs to harmonic 0 and is thus the constant term. Weights 0.5 and
        // -0.5 at size 4 give 0, 0.5, 1, 0.5.
        sum += weight * std::cos(2 * kBeatPi * harmonic++ * static_cast<double>(i) / static_cast<double>(size));
      }
      multipliers_[i] = static_cast<T>(sum);
    }
  }

  std::vector<T> multipliers_;
};

}  // namespace varadid
