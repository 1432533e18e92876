/*
 * Supplies the beat tracker with statistics over lists, angle wrapping and power-of-two sizes. The
 * functions keep no state, and many settle the empty or extreme case before the general one.
 */
#include "effects/beat/beat_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

#include "signal/fixed_point.h"

namespace varadid {

void bt_AdaptiveThreshold(std::span<double> values) {
  constexpr size_t kReach = 8;
  // The means must come from the untouched values, as the loop overwrites them. The range runs
  // from i - 8 up to but not including i + 8, cut at the ends: for i = 3 in a list of 20 it is 0
  // to 10.
  const std::vector<double> original(values.begin(), values.end());
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t start = i - std::min(i, kReach);
    const size_t end = std::min(i + kReach, values.size());
    values[i] = std::max(0.0, values[i] - bt_MeanOfRange(original, start, end - start));
  }
}

double bt_Sum(Doubles values) { return std::accumulate(values.begin(), values.end(), 0.0); }

double bt_Mean(Doubles values) { return values.empty() ? 0 : bt_Sum(values) / static_cast<double>(values.size()); }

double bt_MeanOfRange(Doubles values, size_t start, size_t count) { return bt_Mean(values.subspan(start, count)); }

double bt_MeanNorm(Doubles values, double power) {
  if (values.empty()) return 0;
  double sum = 0;
  for (const double value : values) sum += std::pow(std::abs(value), power);
  return std::pow(sum / static_cast<double>(values.size()), 1 / power);
}

double bt_Median(Doubles values) {
  if (values.empty()) return 0;
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  // Both indices meet in the middle of an odd count; for four values they are 1 and 2.
  return (sorted[(sorted.size() - 1) / 2] + sorted[sorted.size() / 2]) / 2;
}

void bt_FrameMinMax(Doubles values, double* min, double* max) {
  *min = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  bt_MaxIndexOf(values, max);
}

int32_t bt_MaxIndexOf(Doubles values, double* maximum) {
  const auto largest = std::max_element(values.begin(), values.end());
  if (maximum) *maximum = values.empty() ? 0 : *largest;
  return static_cast<int32_t>(largest - values.begin());
}

double bt_MaxValue(Doubles values) {
  return std::accumulate(values.begin(), values.end(), 0.0, [](double a, double b) { return std::max(a, b); });
}

int32_t bt_MaxIndex(Doubles values) {
  double maximum = 0;
  const int32_t index = bt_MaxIndexOf(values, &maximum);
  return maximum > 0 ? index : 0;
}

void bt_Normalise(std::span<double> values, NormaliseKind kind) {
  double min = 0, max = 0;
  bt_FrameMinMax(values, &min, &max);
  // The larger of max and -min is the largest magnitude, so -4 and 2 become -1 and 0.5. A divisor
  // of 0 leaves the list as it is.
  const double divisor = kind == kNormaliseUnitSum   ? bt_Sum(values)
                         : kind == kNormaliseUnitMax ? std::max(max, -min)
                                                     : 0;
  if (divisor == 0) return;
  for (double& value : values) value /= divisor;
}

void bt_CircularShift(std::span<double> values, int32_t shift) {
  const auto size = std::ssize(values);
  // The double remainder brings negative shifts into range: for five values, -1 becomes 4 to the
  // right, which is one to the left.
  if (size > 0) std::rotate(values.begin(), values.end() - (shift % size + size) % size, values.end());
}

double bt_Modulus(double a, double b) { return a - std::floor(a / b) * b; }

// The negative divisor gives a remainder above -2 pi and up to 0, which adding pi moves into
// place. So 1.5 pi becomes 2.5 pi, then -1.5 pi, then -0.5 pi.
double bt_PrincipalArgument(double radians) { return bt_Modulus(radians + kBeatPi, -2 * kBeatPi) + kBeatPi; }

double bt_Round(double x) { return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x); }

double bt_Factorial(int32_t n) {
  double product = n < 0 ? 0 : 1;
  // Stops once the product is infinite, so a huge n costs no more than a moderate one.
  for (int32_t factor = 2; factor <= n && std::isfinite(product); ++factor) product *= factor;
  return product;
}

// Saturates because a plain difference of distant values could overflow and turn its sign.
int32_t bt_CompareInts(int32_t a, int32_t b) { return vozerididozirar::SaturatingSub32(a, b); }

// In 64 bits because the divisor of -2^31 and 0 is 2^31, which is then limited to 2^31 - 1.
int32_t bt_Gcd(int32_t a, int32_t b) { return vozerididozirar::Saturate32(std::gcd(int64_t{a}, int64_t{b})); }

bool bt_IsPowerOfTwo(int32_t n) { return n >= 1 && std::has_single_bit(static_cast<uint32_t>(n)); }

int32_t bt_NextPowerOfTwo(int32_t n) {
  return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::clamp(n, 1, 1 << 30))));
}

int32_t bt_PreviousPowerOfTwo(int32_t n) {
  return static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(std::max(n, 1))));
}

int32_t bt_NearestPowerOfTwo(int32_t n) {
  // 64 bits keep the differences from overflowing near the ends of the range. A tie goes up: 6 is
  // 2 away from both 4 and 8, and gives 8.
  const int64_t below = bt_PreviousPowerOfTwo(n);
  const int64_t above = bt_NextPowerOfTwo(n);
  return static_cast<int32_t>(n - below < above - n ? below : above);
}

}  // namespace varadid
