#pragma once

#include <array>
#include <vector>

#include "support/signals.h"

namespace voice_models {

inline constexpr int kDimension = 3;
using Point = std::array<double, kDimension>;

/// The tables that a GaussianMixture views.
struct MixtureTables {
  std::vector<double> log_weights;
  std::vector<double> means;
  std::vector<double> inverse_covariances;
};

/// Expectation maximisation from randomly chosen points. The density adds up to `mass`.
MixtureTables FitMixture(const std::vector<Point>& points, double mass, test::Random& random);

}  // namespace voice_models
