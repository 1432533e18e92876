/*
 * Sums, peaks, scaling and sorting over runs of values, each function complete in itself and
 * without state.
 */
#include "codec/speech/common/vectors.h"

#include <cstdlib>

namespace varadid::speech {

int32_t SpeechEnc_DotProduct(const int16_t* x, const int16_t* y, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum = mlabb(sum, x[i], y[i]);
  return sum;
}

int64_t SpeechEnc_DotProduct64(const int16_t* x, const int16_t* y, int n) {
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i] * y[i];
  return sum;
}

Energy SpeechCodec_SumSqrShift(const int16_t* x, int n) {
  const auto square = [x](int i) { return static_cast<uint32_t>(x[i] * x[i]); };
  uint32_t sum = 0;
  int shift = 0;
  const auto shift_if_above = [&](int bits) {
    if (sum >> bits == 0) return;
    sum >>= 2;
    shift += 2;
  };

  for (int i = 0; i + 1 < n; i += 2) {
    // The sum is below 2^31 here and a pair adds at most 2^31, so the unsigned sum does not
    // overflow; the check that follows brings it below 2^31 again.
    sum += (square(i) + square(i + 1)) >> shift;
    shift_if_above(31);
  }
  if (n % 2 != 0) sum += square(n - 1) >> shift;
  shift_if_above(30);
  return {Wrap32(sum), shift};
}

int16_t SpeechEnc_MaxAbs16(const int16_t* x, int n) {
  int16_t low = 0;
  int16_t high = 0;
  for (int i = 0; i < n; ++i) {
    low = std::min(low, x[i]);
    high = std::max(high, x[i]);
  }
  // A low of -32768 negates to 32768, which saturates to 32767; an empty run gives 0.
  return std::max(high, sat16(-low));
}

void SpeechEnc_ScaleCopy16(int16_t* out, const int16_t* in, int32_t gain_q16, int n) {
  for (int i = 0; i < n; ++i) out[i] = Wrap16(mulwb(gain_q16, in[i]));
}

void SpeechEnc_SortIncreasing32(std::span<int32_t> values) {
  for (auto next = values.begin(); next != values.end(); ++next) {
    // The value goes behind its equals, so a run that is already sorted moves nothing.
    std::rotate(std::upper_bound(values.begin(), next, *next), next, next + 1);
  }
}

}  // namespace varadid::speech
