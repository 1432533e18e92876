#include "signal/sample_conversion.h"

#include <emmintrin.h>

namespace vozerididozirar {
namespace {

/// Four samples rounded as by ScaledFloatToInt16(), short of the final saturation.
__m128i RoundFour(const float* source) {
  __m128 x = _mm_loadu_ps(source);
  x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  // A value too large for 32 bits would convert to INT32_MIN, which is right only for negative ones.
  x = _mm_min_ps(x, _mm_set1_ps(INT16_MAX));
  const __m128 half = _mm_or_ps(_mm_set1_ps(0.5f), _mm_and_ps(x, _mm_set1_ps(-0.0f)));
  return _mm_cvttps_epi32(_mm_add_ps(x, half));
}

}  // namespace

void ScaledToUnitFloat(const float* source, size_t count, float* destination) {
  for (size_t i = 0; i < count; ++i) destination[i] = ScaledToUnitFloat(source[i]);
}

void UnitToScaledFloat(const float* source, size_t count, float* destination) {
  for (size_t i = 0; i < count; ++i) destination[i] = UnitToScaledFloat(source[i]);
}

void Int16ToUnitFloat(const int16_t* source, size_t count, float* destination) {
  for (size_t i = 0; i < count; ++i) destination[i] = Int16ToUnitFloat(source[i]);
}

// Every resampled or processed block ends here, and the compiler does not vectorise the comparisons by itself.
void ScaledFloatToInt16(const float* source, size_t count, int16_t* destination) {
  const size_t vectorised = count / 8 * 8;
  for (size_t i = 0; i < vectorised; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                     _mm_packs_epi32(RoundFour(source + i), RoundFour(source + i + 4)));
  }
  for (size_t i = vectorised; i < count; ++i) destination[i] = ScaledFloatToInt16(source[i]);
}

void UnitFloatToInt16(const float* source, size_t count, int16_t* destination) {
  for (size_t i = 0; i < count; ++i) destination[i] = UnitFloatToInt16(source[i]);
}

}  // namespace vozerididozirar
