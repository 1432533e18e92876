#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Finds how many partitions back in the far end the echo in the near end comes from.
///
/// Every magnitude spectrum is reduced to 32 bits, one for each band that stands above its own slow mean. The delay is
/// the position in the far history whose bits have lately differed least from the near end's.
///
/// The history moves with the near end: each near partition opens a slot at position 0, and far partitions fill the
/// open slots, oldest first, whenever they arrive. So jitter between the two sides does not show as a change of delay.
struct PreDelayEstimator;

/// What PreDelay_Process returns until the evidence is good enough for a first estimate.
inline constexpr int kPreDelayUnknown = -2;

/// Null for a spectrum that lacks the bands used, for fewer than two positions in all, or without memory.
PreDelayEstimator* PreDelay_Create(int spectrum_size, int history, int lookahead);
void PreDelay_Free(PreDelayEstimator* estimator);
int PreDelay_Init(PreDelayEstimator* estimator, int32_t rate_hz);

/// Opens a slot and returns 1, or returns 0 when that would leave the position `applied_delay` open even after the
/// `waiting_partitions` have been added.
int PreDelay_InsertGap(PreDelayEstimator* estimator, int applied_delay, int waiting_partitions);

/// Fills the oldest open slot from magnitudes in Q(`shift`). Returns 1 while open slots remain and else 0; -1 for a bad
/// argument or when no slot was open.
int PreDelay_AddFarSpectrum(PreDelayEstimator* estimator, const uint16_t* spectrum, int size, int shift);

/// Takes the near end's magnitudes in Q(`shift`). Returns the delay, kPreDelayUnknown, or -1 for a bad argument.
int PreDelay_Process(PreDelayEstimator* estimator, const uint16_t* spectrum, int size, int shift);

/// For a history that has just moved one partition more (`positions` 1) or less (-1) than the near end: moves what has
/// been learnt of each delay along with it, so that the echo keeps its estimate.
void PreDelay_ShiftDelays(PreDelayEstimator* estimator, int positions);

int PreDelay_LastDelay(const PreDelayEstimator* estimator);

}  // namespace vozerididozirar
