#pragma once

#include <cstdint>

#include "system/freed_by.h"

namespace vozerididozirar {

// Finds the delay, in blocks, between a far-end (render) signal and its echo in a near-end (capture) signal. Each
// magnitude spectrum is reduced to 32 bits, one per band that lies above its own mean, and the near bits are compared
// with a history of far bits. Per block: add the far spectrum, then process the near one.
// There are no locks. Functions that return a number give -1 for a null handle, unless noted.

/// The far end and its history. Several estimators may share one; it must outlive them.
struct DelayEstimatorFarInstance;
struct DelayEstimatorInstance;

inline constexpr int kDelayEstimatorError = -1;
inline constexpr int kDelayEstimatorNoEstimate = -2;

/// Null for fewer than 44 bands, a history of fewer than 2 blocks, or without memory.
DelayEstimatorFarInstance* DelayEstimator_CreateFar(int spectrum_size, int history_size);
void DelayEstimator_FreeFar(DelayEstimatorFarInstance* far_end);
int DelayEstimator_InitFar(DelayEstimatorFarInstance* far_end);

/// Makes the history `shift` blocks older, or newer when negative; the gap is silence. The handle must not be null.
void DelayEstimator_SoftResetFar(DelayEstimatorFarInstance* far_end, int shift);

/// 0, or -1 for a null spectrum, another size than at creation, or a fixed-point format above Q15.
int DelayEstimator_AddFarSpectrumFix(DelayEstimatorFarInstance* far_end, const uint16_t* spectrum, int size, int q);
int DelayEstimator_AddFarSpectrumFloat(DelayEstimatorFarInstance* far_end, const float* spectrum, int size);

/// The near end is held back by the lookahead, at first `max_lookahead` blocks, so that an echo that seems to come
/// early is found too; estimates include it. Null for a null far end, a negative lookahead, or without memory.
DelayEstimatorInstance* DelayEstimator_Create(DelayEstimatorFarInstance* far_end, int max_lookahead);
void DelayEstimator_Free(DelayEstimatorInstance* estimator);

/// Forgets all that was learnt; keeps the settings.
int DelayEstimator_Init(DelayEstimatorInstance* estimator);

/// Lowers the lookahead by `shift` as far as its range allows and returns by how much. The handle must not be null.
int DelayEstimator_SoftReset(DelayEstimatorInstance* estimator, int shift);

/// The delay, or kDelayEstimatorNoEstimate. -1 for the arguments that the far end refuses, and while the two ends
/// have different history sizes.
int DelayEstimator_ProcessFix(DelayEstimatorInstance* estimator, const uint16_t* spectrum, int size, int q);
int DelayEstimator_ProcessFloat(DelayEstimatorInstance* estimator, const float* spectrum, int size);

int DelayEstimator_LastDelay(const DelayEstimatorInstance* estimator);

/// From 0 to 1. The handle must not be null.
float DelayEstimator_LastDelayQuality(const DelayEstimatorInstance* estimator);

/// With 1, a new delay also needs the support of a histogram of past candidates; 0 at first. Other values give -1.
int DelayEstimator_EnableRobustValidation(DelayEstimatorInstance* estimator, int enable);
int DelayEstimator_IsRobustValidationEnabled(const DelayEstimatorInstance* estimator);

/// The rise in delay that the caller can absorb; robust validation follows larger ones sooner. -1 when negative.
int DelayEstimator_SetAllowedOffset(DelayEstimatorInstance* estimator, int offset);
int DelayEstimator_GetAllowedOffset(const DelayEstimatorInstance* estimator);

/// Resizes both ends and returns the new size: -1 for a size below 2, 0 without memory.
int DelayEstimator_SetHistorySize(DelayEstimatorInstance* estimator, int size);

/// -1 when the far end has been resized through another estimator.
int DelayEstimator_GetHistorySize(const DelayEstimatorInstance* estimator);

/// The new lookahead, or -1 outside 0 to the maximum. For these two the handle must not be null.
int DelayEstimator_SetLookahead(DelayEstimatorInstance* estimator, int lookahead);
int DelayEstimator_GetLookahead(const DelayEstimatorInstance* estimator);

using ScopedDelayEstimatorFar = FreedBy<DelayEstimatorFarInstance, DelayEstimator_FreeFar>;
using ScopedDelayEstimator = FreedBy<DelayEstimatorInstance, DelayEstimator_Free>;

}  // namespace vozerididozirar
