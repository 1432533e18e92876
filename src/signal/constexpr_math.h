#pragma once

#include <cstdint>
#include <numbers>

/// Elementary functions for tables that are computed at compile time. They are good to about 1e-15 and slow: at run
/// time use <cmath>.
namespace vozerididozirar::constexpr_math {

/// The nearest integer, halves away from zero.
constexpr int64_t Round(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

/// Exactly 0 and +-1 at the multiples of a quarter turn, so that a truncated table reaches its full scale.
constexpr double SinTurns(double turns) {
  turns -= static_cast<double>(Round(turns));
  const double sign = turns < 0 ? -1 : 1;
  turns *= sign;
  if (turns > 0.25) turns = 0.5 - turns;
  if (turns == 0.25) return sign;
  const double x = 2 * std::numbers::pi * turns;
  double sum = 1;
  for (int k = 24; k > 0; k -= 2) sum = 1 - sum * x * x / (k * (k + 1));
  return sign * x * sum;
}

constexpr double CosTurns(double turns) { return SinTurns(turns + 0.25); }
constexpr double Sin(double radians) { return SinTurns(radians / (2 * std::numbers::pi)); }
constexpr double Cos(double radians) { return CosTurns(radians / (2 * std::numbers::pi)); }

/// For x > 0.
constexpr double Log2(double x) {
  int exponent = 0;
  for (; x >= 2; x /= 2) ++exponent;
  for (; x < 1; x *= 2) --exponent;
  const double z = (x - 1) / (x + 1);
  double sum = 0;
  for (int k = 35; k > 0; k -= 2) sum = sum * z * z + 1.0 / k;
  return exponent + 2 * z * sum / std::numbers::ln2;
}

/// For x > 0.
constexpr double Log(double x) { return Log2(x) * std::numbers::ln2; }

constexpr double Exp2(double x) {
  int64_t whole = Round(x);
  const double rest = (x - static_cast<double>(whole)) * std::numbers::ln2;
  double sum = 1;
  for (int k = 16; k > 0; --k) sum = 1 + sum * rest / k;
  for (; whole > 0; --whole) sum *= 2;
  for (; whole < 0; ++whole) sum /= 2;
  return sum;
}

constexpr double Exp(double x) { return Exp2(x / std::numbers::ln2); }

/// 0 for x <= 0.
constexpr double Sqrt(double x) {
  if (x <= 0) return 0;
  const double root = Exp2(Log2(x) / 2);
  return (root + x / root) / 2;
}

}  // namespace vozerididozirar::constexpr_math
