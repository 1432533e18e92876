#pragma once

#include <cstdint>

namespace vozerididozirar {

/// The largest magnitude, capped at the type's largest value; -1 for a null or empty vector.
int16_t SigLib_MaxAbsInt16(const int16_t* vector, int length);
int32_t SigLib_MaxAbsInt32(const int32_t* vector, int length);

/// The largest value; the type's smallest for a null or empty vector.
int16_t SigLib_MaxInt16(const int16_t* vector, int length);
int32_t SigLib_MaxInt32(const int32_t* vector, int length);

/// The smallest value; the type's largest for a null or empty vector.
int16_t SigLib_MinInt16(const int16_t* vector, int length);
int32_t SigLib_MinInt32(const int32_t* vector, int length);

/// The index of the first extreme element; -1 for a null or empty vector. -32768 has the largest magnitude of all.
int SigLib_MaxAbsIndexInt16(const int16_t* vector, int length);
int SigLib_MaxIndexInt16(const int16_t* vector, int length);
int SigLib_MaxIndexInt32(const int32_t* vector, int length);
int SigLib_MinIndexInt16(const int16_t* vector, int length);
int SigLib_MinIndexInt32(const int32_t* vector, int length);

void SigLib_FillInt16(int16_t* vector, int16_t value, int length);
void SigLib_FillInt32(int32_t* vector, int32_t value, int length);
void SigLib_ZeroInt16(int16_t* vector, int length);
void SigLib_ZeroInt32(int32_t* vector, int length);

/// Copies the last `count` elements of `in`.
void SigLib_CopyTail(const int16_t* in, int in_length, int count, int16_t* out);

/// destination_end[-i] = source[i].
void SigLib_CopyReversed(int16_t* destination_end, const int16_t* source, int length);

// The element-wise operations below shift right and wrap to 16 bits, unless they say that they saturate.

/// (gain1 * in1 + gain2 * in2) >> shift, rounded. -1 for a null vector, no elements or a negative shift, else 0.
int SigLib_ScaleAndAddRounded(const int16_t* in1, int16_t gain1, const int16_t* in2, int16_t gain2, int shift,
                              int16_t* out, int length);

/// ((gain1 * in1) >> shift1) + ((gain2 * in2) >> shift2).
void SigLib_ScaleAndAdd(const int16_t* in1, int16_t gain1, int shift1, const int16_t* in2, int16_t gain2, int shift2,
                        int16_t* out, int length);

/// (in * gain) >> shift.
void SigLib_ScaleVector(const int16_t* in, int16_t* out, int16_t gain, int16_t length, int shift);
void SigLib_ScaleVectorSaturating(const int16_t* in, int16_t* out, int16_t gain, int16_t length, int shift);

/// (in * gain + add) >> shift, stored in `out` or added to it.
void SigLib_AffineVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add, int shift, int length);
void SigLib_AddAffineVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add, int shift, int length);

/// (in1 + in2) >> shift.
void SigLib_AddVectorsShifted(int16_t* out, const int16_t* in1, const int16_t* in2, int16_t length, int shift);

/// (in[i] * window[i]) >> shift.
void SigLib_MultiplyVectors(int16_t* out, const int16_t* in, const int16_t* window, int16_t length, int shift);

/// (in[i] * window_end[-i]) >> shift.
void SigLib_MultiplyReversedWindow(int16_t* out, const int16_t* in, const int16_t* window_end, int16_t length,
                                   int shift);

/// in >> shift, to the left for a negative shift. The narrowing form saturates.
void SigLib_ShiftInt16(int16_t* out, int16_t length, const int16_t* in, int16_t shift);
void SigLib_ShiftInt32(int32_t* out, int16_t length, const int32_t* in, int16_t shift);
void SigLib_ShiftInt32ToInt16(int16_t* out, int length, const int32_t* in, int shift);

/// The right shift that keeps a sum of `times` squares of the vector's largest magnitude within 31 bits.
int SigLib_ScalingForSquares(const int16_t* vector, int length, int times);

/// The sum of squares, each shifted right by the `scale` that is needed to avoid overflow.
int32_t SigLib_Energy(const int16_t* vector, int length, int* scale);

/// The sum of (a[i] * b[i]) >> shift, modulo 2^32.
int32_t SigLib_ScaledDotProduct(const int16_t* a, const int16_t* b, int length, int shift);

}  // namespace vozerididozirar
