/*
 * Applies elementwise operations to 16-bit and 32-bit arrays: searches for extremes, fills,
 * copies, scaling, mixing, windowing and energies. The searches turn their arguments into a span
 * first, so a null vector or a length below 1 counts as empty; the fills, copies and plain loops
 * do nothing for such a length. The energy path builds on the searches: the largest magnitude sets
 * a right shift, and the dot product applies it to each product before adding. Some functions clip
 * their 16-bit results and others keep the low 16 bits, so they are not interchangeable for loud
 * input.
 */
#include "signal/siglib_vector.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <span>

#include "signal/fixed_point.h"
#include "signal/siglib_math.h"

namespace vozerididozirar {
namespace {

/// Empty for a null vector or a negative length.
template <typename T>
std::span<T> Elements(T* vector, int length) {
  // The sign is tested before the cast, which would turn a negative length into a huge one.
  return {vector, vector != nullptr && length > 0 ? static_cast<size_t>(length) : 0};
}

template <typename T>
T Largest(std::span<const T> values) {
  // Starts at the lowest value of the type, which is therefore the result for an empty vector.
  T largest = std::numeric_limits<T>::min();
  for (const T value : values) largest = std::max(largest, value);
  return largest;
}

template <typename T>
T Smallest(std::span<const T> values) {
  // An empty vector gives the highest value of the type.
  T smallest = std::numeric_limits<T>::max();
  for (const T value : values) smallest = std::min(smallest, value);
  return smallest;
}

// Two signed extremes vectorise with SSE2, which has no absolute value.
template <typename T>
T LargestMagnitude(std::span<const T> values) {
  // -1 tells an empty vector from one of zeros.
  if (values.empty()) return -1;
  // Raises -32768 to -32767 so that its negation fits the type: {-32768, 5} gives 32767.
  const T smallest = std::max<T>(Smallest(values), -std::numeric_limits<T>::max());
  return std::max(Largest(values), static_cast<T>(-smallest));
}

/// The index of the first element that no other one exceeds.
template <typename T, typename Less>
int IndexOfExtreme(std::span<const T> values, Less less) {
  return values.empty() ? -1 : static_cast<int>(std::ranges::max_element(values, less) - values.begin());
}

}  // namespace

int16_t SigLib_MaxAbsInt16(const int16_t* vector, int length) { return LargestMagnitude(Elements(vector, length)); }
int32_t SigLib_MaxAbsInt32(const int32_t* vector, int length) { return LargestMagnitude(Elements(vector, length)); }
int16_t SigLib_MaxInt16(const int16_t* vector, int length) { return Largest(Elements(vector, length)); }
int32_t SigLib_MaxInt32(const int32_t* vector, int length) { return Largest(Elements(vector, length)); }
int16_t SigLib_MinInt16(const int16_t* vector, int length) { return Smallest(Elements(vector, length)); }
int32_t SigLib_MinInt32(const int32_t* vector, int length) { return Smallest(Elements(vector, length)); }

int SigLib_MaxAbsIndexInt16(const int16_t* vector, int length) {
  // Compares as int, so -32768 counts as 32768 and beats 32767, although SigLib_MaxAbsInt16
  // reports 32767 for either.
  return IndexOfExtreme(Elements(vector, length), [](int a, int b) { return std::abs(a) < std::abs(b); });
}

int SigLib_MaxIndexInt16(const int16_t* vector, int length) {
  return IndexOfExtreme(Elements(vector, length), std::less());
}

int SigLib_MaxIndexInt32(const int32_t* vector, int length) {
  return IndexOfExtreme(Elements(vector, length), std::less());
}

int SigLib_MinIndexInt16(const int16_t* vector, int length) {
  // The reversed comparison makes the search for a maximum find the minimum; among equals the
  // first still wins.
  return IndexOfExtreme(Elements(vector, length), std::greater());
}

int SigLib_MinIndexInt32(const int32_t* vector, int length) {
  return IndexOfExtreme(Elements(vector, length), std::greater());
}

void SigLib_FillInt16(int16_t* vector, int16_t value, int length) { std::fill_n(vector, length, value); }
void SigLib_FillInt32(int32_t* vector, int32_t value, int length) { std::fill_n(vector, length, value); }
void SigLib_ZeroInt16(int16_t* vector, int length) { SigLib_FillInt16(vector, 0, length); }
void SigLib_ZeroInt32(int32_t* vector, int length) { SigLib_FillInt32(vector, 0, length); }

void SigLib_CopyTail(const int16_t* in, int in_length, int count, int16_t* out) {
  // `count` must not exceed `in_length`. With 10 samples and a count of 3 it copies indices 7 to
  // 9.
  std::copy_n(in + (in_length - count), count, out);
}

void SigLib_CopyReversed(int16_t* destination_end, const int16_t* source, int length) {
  // `destination_end` is the last element itself, not one past it; writing goes down from there.
  for (int i = 0; i < length; ++i) destination_end[-i] = source[i];
}

int SigLib_ScaleAndAddRounded(const int16_t* in1, int16_t gain1, const int16_t* in2, int16_t gain2, int shift,
                              int16_t* out, int length) {
  if (in1 == nullptr || in2 == nullptr || out == nullptr || length <= 0 || shift < 0) return -1;
  // Shifting up and then down gives 0 for a shift of 0, where there is nothing to round. For a
  // shift of 4 it gives 8, so a sum of 40 becomes 48 >> 4 = 3.
  const uint32_t half = ShiftLeft(1U, shift) >> 1;
  for (int i = 0; i < length; ++i) {
    out[i] = Wrap16(ShiftRight(WrappingAdd32(gain1 * in1[i], gain2 * in2[i], half), shift));
  }
  return 0;
}

void SigLib_ScaleAndAdd(const int16_t* in1, int16_t gain1, int shift1, const int16_t* in2, int16_t gain2, int shift2,
                        int16_t* out, int length) {
  for (int i = 0; i < length; ++i) {
    // Each product loses its low bits on its own: products of 3 and 3, both shifted by 1, give 1 +
    // 1 = 2, not 3.
    out[i] = Wrap16(WrappingAdd32((gain1 * in1[i]) >> shift1, (gain2 * in2[i]) >> shift2));
  }
}

void SigLib_ScaleVector(const int16_t* in, int16_t* out, int16_t gain, int16_t length, int shift) {
  // The helper takes the output first, the reverse of the order here.
  SigLib_AffineVector(out, in, gain, 0, shift, length);
}

void SigLib_ScaleVectorSaturating(const int16_t* in, int16_t* out, int16_t gain, int16_t length, int shift) {
  // 20000 with gain 4 and shift 1 is 40000 and clips to 32767; SigLib_ScaleVector would wrap it to
  // -25536.
  for (int i = 0; i < length; ++i) out[i] = Saturate16((in[i] * gain) >> shift);
}

void SigLib_AffineVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add, int shift, int length) {
  // `add` joins before the shift, so it is in the scale of the product: half of 1 << shift makes
  // the result round.
  for (int i = 0; i < length; ++i) out[i] = Wrap16(WrappingAdd32(in[i] * gain, add) >> shift);
}

void SigLib_AddAffineVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add, int shift, int length) {
  // Accumulates, so `out` must hold valid samples beforehand.
  for (int i = 0; i < length; ++i) out[i] = Wrap16(out[i] + Wrap16(WrappingAdd32(in[i] * gain, add) >> shift));
}

void SigLib_AddVectorsShifted(int16_t* out, const int16_t* in1, const int16_t* in2, int16_t length, int shift) {
  // The sum is an int, so 30000 + 30000 shifted by 1 gives 30000 without overflow.
  for (int i = 0; i < length; ++i) out[i] = Wrap16((in1[i] + in2[i]) >> shift);
}

void SigLib_MultiplyVectors(int16_t* out, const int16_t* in, const int16_t* window, int16_t length, int shift) {
  for (int i = 0; i < length; ++i) out[i] = Wrap16((in[i] * window[i]) >> shift);
}

void SigLib_MultiplyReversedWindow(int16_t* out, const int16_t* in, const int16_t* window_end, int16_t length,
                                   int shift) {
  // `window_end` points at the last window value, which meets in[0]. A stored rising slope thus
  // serves as a falling one.
  for (int i = 0; i < length; ++i) out[i] = Wrap16((in[i] * window_end[-i]) >> shift);
}

void SigLib_ShiftInt16(int16_t* out, int16_t length, const int16_t* in, int16_t shift) {
  for (int i = 0; i < length; ++i) out[i] = Wrap16(ShiftRight(in[i], shift));
}

void SigLib_ShiftInt32(int32_t* out, int16_t length, const int32_t* in, int16_t shift) {
  for (int i = 0; i < length; ++i) out[i] = ShiftRight(in[i], shift);
}

void SigLib_ShiftInt32ToInt16(int16_t* out, int length, const int32_t* in, int shift) {
  // The right shift is passed as a negative left shift, and the result is clipped, not wrapped as
  // in SigLib_ShiftInt16.
  for (int i = 0; i < length; ++i) out[i] = Saturate16(SaturatingShiftLeft32(in[i], -shift));
}

int SigLib_ScalingForSquares(const int16_t* vector, int length, int times) {
  const int32_t largest = SigLib_MaxAbsInt16(vector, length);
  // Norm32 is 0 for 0, which would otherwise ask for a needless shift.
  if (largest == 0) return 0;
  // The bits that `times` terms can add, less the headroom of the largest square. For a peak of
  // 32767 and 160 terms that is 8 - 1 = 7.
  return std::max(SigLib_SizeInBits(static_cast<uint32_t>(times)) - SigLib_Norm32(largest * largest), 0);
}

int32_t SigLib_Energy(const int16_t* vector, int length, int* scale) {
  *scale = SigLib_ScalingForSquares(vector, length, length);
  // The true energy is about the result times 2^scale, so energies are comparable only after
  // allowing for their scales.
  return SigLib_ScaledDotProduct(vector, vector, length, *scale);
}

int32_t SigLib_ScaledDotProduct(const int16_t* a, const int16_t* b, int length, int shift) {
  int32_t sum = 0;
  // Shifting each product before adding keeps the sum in range when `shift` comes from
  // SigLib_ScalingForSquares; with too small a shift the sum wraps.
  for (int i = 0; i < length; ++i) sum = WrappingAdd32(sum, (a[i] * b[i]) >> shift);
  return sum;
}

}  // namespace vozerididozirar
