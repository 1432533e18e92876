#pragma once

#include <xmmintrin.h>

namespace vozerididozirar {

/// (lane 0 + lane 2) + (lane 1 + lane 3): the last step of a vectorised dot product.
inline float SumLanes(__m128 lanes) {
  const __m128 pairs = _mm_add_ps(lanes, _mm_movehl_ps(lanes, lanes));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

}  // namespace vozerididozirar
