#pragma once

#include <array>
#include <cstdint>

namespace vozerididozirar {

/// The compressor's curve as gains in Q16. Entry 1 is for a full-scale envelope, and each next one for 3 dB less.
using GainTable = std::array<int32_t, 32>;

/// A 3:1 compression with a soft knee, which adds about `compression_gain_db` to quiet input and brings input at
/// `analog_target_db` below full scale to the target level. Above that the limiter, if on, holds the target level.
/// Returns -1, with the table untouched, for a compression gain outside -1 to 186 dB.
int GainCore_BuildGainTable(GainTable& table, int16_t compression_gain_db, int16_t target_level_dbfs, bool limiter,
                            int16_t analog_target_db);

}  // namespace vozerididozirar
