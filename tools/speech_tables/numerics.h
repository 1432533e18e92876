#pragma once

#include <functional>
#include <vector>

#include "source_file.h"

namespace speech_tables {

using Vector = std::vector<double>;

/// The normal equations of a weighted least-squares problem.
struct LeastSquares {
  explicit LeastSquares(size_t unknowns) : matrix(unknowns, Vector(unknowns)), right_side(unknowns) {}

  /// Asks that the dot product of `basis` and the solution be `target`.
  void Add(const Vector& basis, double target, double weight);
  Vector Solve() const;

  std::vector<Vector> matrix;
  Vector right_side;
};

/// A seeded random descent with shrinking steps.
Vector Minimize(const std::function<double(const Vector&)>& cost, Vector start, int steps);

/// Rounds `scale` times each value, and insists that it fits 16 bits.
Row ToFixedPoint(const Vector& values, double scale);

/// The range coder's distribution for these counts. Every symbol gets a width of at least 1.
Row MakeCdf(const Vector& counts);

/// What each symbol of a distribution costs, in units of 1 / `scale` bits.
Row Bits(const Row& cdf, int scale);

int MedianSymbol(const Row& cdf);

}  // namespace speech_tables
