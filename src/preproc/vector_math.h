#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

/// The working parts of the pre-processor that nothing outside it names.
namespace vozerididozirar::preproc {

/// Added to a power before it divides or goes into a logarithm.
inline constexpr float kTinyPower = 1e-10f;

/// One step of a first-order average that keeps the share `keep` of its old value.
constexpr float Smooth(float average, float value, float keep) { return keep * average + (1 - keep) * value; }

inline float PowerToDb(float power) { return 10 * std::log10(power); }
inline float DbToPower(float level_db) { return std::pow(10.0f, level_db / 10); }

/// Clamps to the sample range and truncates toward zero.
inline int16_t TruncateToSample(float value) {
  return static_cast<int16_t>(std::min(32767.0f, std::max(-32768.0f, value)));
}

/// The sum of `term(i)` for i below `count`. It runs several sums side by side because the compiler may not reorder a
/// single one, and so could not vectorise it.
template <typename Term>
float SumOver(int count, Term term) {
  constexpr int kLanes = 16;
  std::array<float, kLanes> lanes{};
  const int whole = count - count % kLanes;
  for (int i = 0; i < whole; i += kLanes) {
#pragma GCC unroll 1  // Unrolled first, the loop would no longer be seen as a vector operation.
    for (int lane = 0; lane < kLanes; ++lane) lanes[lane] += term(i + lane);
  }
  for (int width = kLanes / 2; width > 0; width /= 2) {
    for (int lane = 0; lane < width; ++lane) lanes[lane] += lanes[lane + width];
  }
  for (int i = whole; i < count; ++i) lanes[0] += term(i);
  return lanes[0];
}

inline float Sum(const float* values, int count) {
  return SumOver(count, [values](int i) { return values[i]; });
}

inline float Dot(const float* a, const float* b, int count) {
  return SumOver(count, [a, b](int i) { return a[i] * b[i]; });
}

inline float Energy(const float* values, int count) { return Dot(values, values, count); }

/// The first value when `count` is below 2.
inline float Smallest(const float* values, int count) { return *std::min_element(values, values + std::max(count, 1)); }

/// Writes the `size` / 2 + 1 bin powers of a packed spectrum of `size` values.
inline void PowerSpectrum(const float* __restrict packed, int size, float* __restrict power) {
  const int nyquist = size / 2;
  for (int k = 0; k < nyquist; ++k) power[k] = packed[2 * k] * packed[2 * k] + packed[2 * k + 1] * packed[2 * k + 1];
  power[0] = packed[0] * packed[0];
  power[nyquist] = packed[1] * packed[1];
}

/// Multiplies every bin of a packed spectrum of `size` values by its own factor.
inline void ScaleBins(float* __restrict packed, int size, const float* __restrict factors) {
  const int nyquist = size / 2;
  const float scaled_nyquist = packed[1] * factors[nyquist];
  for (int k = 0; k < nyquist; ++k) {
    packed[2 * k] *= factors[k];
    packed[2 * k + 1] *= factors[k];
  }
  packed[1] = scaled_nyquist;
}

}  // namespace vozerididozirar::preproc
