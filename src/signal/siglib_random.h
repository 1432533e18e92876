#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Steps the caller's 31-bit linear congruential generator and returns its new state.
uint32_t SigLib_NextSeed(uint32_t* seed);

/// Uniform in 0 to 32767.
int16_t SigLib_RandomUniform(uint32_t* seed);

/// Roughly normal, with a mean of 640 and a deviation of 7680 (0.94 in Q13).
int16_t SigLib_RandomGaussian(uint32_t* seed);

/// Fills `out` from SigLib_RandomUniform and returns `length`.
int16_t SigLib_RandomUniformArray(int16_t* out, int16_t length, uint32_t* seed);

}  // namespace vozerididozirar
