#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

/// The working parts of the pre-processor that nothing outside it names.
namespace vozerididozirar::preproc {

/// Added to a power before it divides or goes into a logarithm.
inline constexpr float kTinyPower = 1e-10f;

/// One step of a first-order average that keeps the share `keep` of its old value.
constexpr float Smooth(float average, float value, float keep) { return keep * average + (1 - keep) * value; }

inline float PowerToDb(float power) { return 10 * std::log10(power); }
inline float DbToPower(float level_db) { return std::pow(10.0f, level_db / 10); }

/// Clamps to the sample range and truncates toward zero. `count` is a multiple of 8.
inline void TruncateToSamples(const float* values, int count, int16_t* samples) {
  // Packing saturates, and a value too negative to convert gives the lowest integer; only the top needs a limit.
  const auto truncate = [values](int i) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_loadu_ps(values + i), _mm_set1_ps(INT16_MAX)));
  };
  for (int i = 0; i < count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_packs_epi32(truncate(i), truncate(i + 4)));
  }
}

/// Written out in vectors, because the compiler may not reorder a sum of floats to make them itself.
inline float Dot(const float* a, const float* b, int count) {
  __m128 even = _mm_setzero_ps();
  __m128 odd = _mm_setzero_ps();
  const int whole = count - count % 8;
  for (int i = 0; i < whole; i += 8) {
    even = _mm_add_ps(even, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    odd = _mm_add_ps(odd, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
  }
  const __m128 lanes = _mm_add_ps(even, odd);
  return std::inner_product(a + whole, a + count, b + whole, (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
}

inline float Sum(const float* values, int count) { return std::accumulate(values, values + count, 0.0f); }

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
