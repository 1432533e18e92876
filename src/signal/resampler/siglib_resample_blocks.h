#pragma once

#include <cstdint>

namespace vozerididozirar {

// The building blocks of the 10 ms converters. Between blocks a 32-bit word holds either a plain sample value
// ("normalised"; it may exceed 16 bits) or value * 32768 + 16384 ("offset Q15", which a right shift rounds). Words and
// samples saturate. A state has 8 words, that of a low-pass 16; `length` counts input samples.

/// Offset Q15 to samples at half the rate.
void SigLib_HalveIntToShort(const int32_t* in, int length, int16_t* out, int32_t* state);

/// Samples to offset Q15 at half the rate.
void SigLib_HalveShortToInt(const int16_t* in, int length, int32_t* out, int32_t* state);

/// Samples or offset Q15 to normalised words without the upper half of the band.
void SigLib_LowPassShortToInt(const int16_t* in, int length, int32_t* out, int32_t* state);
void SigLib_LowPassIntToInt(const int32_t* in, int length, int32_t* out, int32_t* state);

/// Samples to normalised words at twice the rate.
void SigLib_DoubleShortToInt(const int16_t* in, int length, int32_t* out, int32_t* state);

/// Offset Q15 to offset Q15 or to samples, at twice the rate.
void SigLib_DoubleIntToInt(const int32_t* in, int length, int32_t* out, int32_t* state);
void SigLib_DoubleIntToShort(const int32_t* in, int length, int16_t* out, int32_t* state);

/// The fractional blocks take normalised words, which start with this many from the previous call. They write offset
/// Q15 or samples, and may do so into the same array from at least 8 words below the input (10 for 32 to 22).
inline constexpr int kFractionHistoryWords = 8;

/// 3 in, 2 out per block.
void SigLib_Fraction48To32(const int32_t* in, int32_t* out, int blocks);

/// 4 in, 3 out per block.
void SigLib_Fraction32To24(const int32_t* in, int32_t* out, int blocks);

/// 11 in, 8 out per block.
void SigLib_Fraction44To32(const int32_t* in, int32_t* out, int blocks);

/// 16 in, 11 out per block.
void SigLib_Fraction32To22(const int32_t* in, int32_t* out, int blocks);
void SigLib_Fraction32To22Short(const int32_t* in, int16_t* out, int blocks);

}  // namespace vozerididozirar
