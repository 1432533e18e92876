#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

#include "codec/speech/common/arithmetic.h"

/// Sums over blocks of samples, and partial sorts.
namespace varadid::speech {

/// Wraps on overflow: callers scale their input so that it does not.
int32_t SpeechEnc_DotProduct(const int16_t* x, const int16_t* y, int n);
int64_t SpeechEnc_DotProduct64(const int16_t* x, const int16_t* y, int n);

/// The sum of squares is about `value << shift`.
struct Energy {
  int32_t value;  ///< Below 2^30.
  int shift;
};

Energy SpeechCodec_SumSqrShift(const int16_t* x, int n);

/// The largest magnitude, saturated.
int16_t SpeechEnc_MaxAbs16(const int16_t* x, int n);

void SpeechEnc_ScaleCopy16(int16_t* out, const int16_t* in, int32_t gain_q16, int n);

inline void ScaleInPlace(std::span<int32_t> values, int32_t gain_q16) {
  for (int32_t& value : values) value = mulww(gain_q16, value);
}

/// Sorts the `count` values that come first by `before` to the front and tells where they were. Equal values keep
/// their order; what lies behind the first `count` means nothing afterwards.
template <typename T, typename Before>
void SortFront(std::span<T> values, int32_t* positions, int count, Before before) {
  for (int i = 0; i < std::ssize(values); ++i) {
    const T value = values[i];
    if (i >= count && !before(value, values[count - 1])) continue;
    int slot = std::min(i, count - 1);
    for (; slot > 0 && before(value, values[slot - 1]); --slot) {
      values[slot] = values[slot - 1];
      positions[slot] = positions[slot - 1];
    }
    values[slot] = value;
    positions[slot] = i;
  }
}

inline void SpeechEnc_TopKDecreasing16(std::span<int16_t> values, int32_t* positions, int count) {
  SortFront(values, positions, count, std::greater<>());
}

inline void SpeechEnc_TopKIncreasing(std::span<int32_t> values, int32_t* positions, int count) {
  SortFront(values, positions, count, std::less<>());
}

/// By insertion, for short and nearly sorted runs.
void SpeechEnc_SortIncreasing32(std::span<int32_t> values);

}  // namespace varadid::speech
