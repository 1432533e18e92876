#pragma once

#include <array>
#include <cstddef>

namespace test {

/// The predictor a (a[0] = 1) of the given order whose error filter whitens a signal of autocorrelation r, by
/// Levinson's recursion: each order's reflection coefficient k = -(r[m] + sum a[i] r[m - i]) / error extends the
/// predictor of the order below, a[i] += k a[m - i], and shrinks the error by 1 - k^2.
template <size_t N>
std::array<double, N> Levinson(const std::array<double, N>& r) {
  std::array<double, N> a{1};
  double error = r[0];
  for (size_t m = 1; m < N; ++m) {
    double sum = r[m];
    for (size_t i = 1; i < m; ++i) sum += a[i] * r[m - i];
    const double k = -sum / error;
    std::array<double, N> next = a;
    for (size_t i = 1; i < m; ++i) next[i] = a[i] + k * a[m - i];
    next[m] = k;
    a = next;
    error *= 1 - k * k;
  }
  return a;
}

}  // namespace test
