#include "numerics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "codec/speech/common/range_coder.h"
#include "support/signals.h"

namespace speech_tables {

using varadid::speech::kCdfTotal;

void LeastSquares::Add(const Vector& basis, double target, double weight) {
  for (size_t i = 0; i < basis.size(); ++i) {
    for (size_t j = 0; j < basis.size(); ++j) matrix[i][j] += weight * basis[i] * basis[j];
    right_side[i] += weight * basis[i] * target;
  }
}

// The matrix is positive definite, so the elimination needs no pivoting.
Vector LeastSquares::Solve() const {
  std::vector<Vector> a = matrix;
  Vector x = right_side;
  for (size_t pivot = 0; pivot < x.size(); ++pivot) {
    for (size_t row = 0; row < x.size(); ++row) {
      if (row == pivot) continue;
      const double factor = a[row][pivot] / a[pivot][pivot];
      for (size_t column = pivot; column < x.size(); ++column) a[row][column] -= factor * a[pivot][column];
      x[row] -= factor * x[pivot];
    }
  }
  for (size_t i = 0; i < x.size(); ++i) x[i] /= a[i][i];
  return x;
}

Vector Minimize(const std::function<double(const Vector&)>& cost, Vector start, int steps) {
  test::Random random;
  double lowest = cost(start);
  for (int step = 0; step < steps; ++step) {
    const double spread = 0.1 * std::pow(0.005, static_cast<double>(step) / steps);
    Vector trial = start;
    for (double& value : trial) value += spread * random.Gaussian();
    if (const double trial_cost = cost(trial); trial_cost < lowest) {
      lowest = trial_cost;
      start = trial;
    }
  }
  return start;
}

Row ToFixedPoint(const Vector& values, double scale) {
  Row row;
  for (const double value : values) {
    if (!(std::abs(value * scale) < 32767.5)) throw std::range_error("a coefficient does not fit 16 bits");
    row.push_back(static_cast<int>(std::lround(value * scale)));
  }
  return row;
}

Row MakeCdf(const Vector& counts) {
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  const double spare = kCdfTotal - static_cast<double>(counts.size());
  Row cdf = {0};
  double sum = 0;
  for (const double count : counts) {
    sum += count;
    cdf.push_back(static_cast<int>(std::lround(spare * sum / total) + std::ssize(cdf)));
  }
  return cdf;
}

Row Bits(const Row& cdf, int scale) {
  Vector bits;
  for (size_t i = 1; i < cdf.size(); ++i)
    bits.push_back(std::log2(kCdfTotal / static_cast<double>(cdf[i] - cdf[i - 1])));
  return ToFixedPoint(bits, scale);
}

int MedianSymbol(const Row& cdf) {
  return static_cast<int>(std::ranges::upper_bound(cdf, kCdfTotal / 2) - cdf.begin()) - 1;
}

}  // namespace speech_tables
