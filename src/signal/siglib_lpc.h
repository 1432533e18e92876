#pragma once

#include <cstdint>

namespace vozerididozirar {

/// out[i] is the sum over j < length of (first[j] * second[i * step + j]) >> shift.
void SigLib_CrossCorrelation(int32_t* out, const int16_t* first, const int16_t* second, int16_t length, int16_t lags,
                             int16_t shift, int16_t step);

/// Lags 0 to `order` (to `length` for a negative order), each product shifted right by the `scale` that is needed to
/// avoid overflow. Returns the number of lags, or -1 for an order above the length.
int SigLib_AutoCorrelate(const int16_t* in, int length, int order, int32_t* out, int* scale);

/// From order + 1 lags (order at most 20) to as many prediction coefficients and `order` reflection coefficients.
/// Returns 1, or 0 with `lpc_q12` untouched when the model is unstable.
int SigLib_LevinsonRecursion(const int32_t* auto_correlation, int16_t* lpc_q12, int16_t* reflection_q15, int order);

/// For an order of at most 50. Overwrites `lpc_q12`.
void SigLib_LpcToReflection(int16_t* lpc_q12, int order, int16_t* reflection_q15);

/// For an order of at most 14; writes order + 1 coefficients.
void SigLib_ReflectionToLpc(const int16_t* reflection_q15, int order, int16_t* lpc_q12);

/// Reflection coefficients from order + 1 lags (order at most 14) in 16-bit arithmetic; zeros from where the model
/// turns unstable.
void SigLib_SchurReflection(const int32_t* auto_correlation, int order, int16_t* reflection_q15);

}  // namespace vozerididozirar
