#pragma once

#include <cstdint>

namespace vozerididozirar {

/// The emulated microphone has levels up to 255. Level 127 leaves the signal as it is; those above add up to 6 dB.
inline constexpr int32_t kEmulatedMaxLevel = 255;
inline constexpr int32_t kEmulatedStartLevel = 191;

/// Whether a frame is too weak, too low or too hissy to be speech, by its energy and zero crossings.
bool IsLowLevelFrame(const int16_t* samples, int count);

/// Scales all bands as a microphone at `level` would. Each sample of band 0 that clips turns it down by one step.
/// Returns the level at which it ended.
int32_t ApplyEmulatedLevel(int32_t level, int16_t* const* bands, int band_count, int count);

}  // namespace vozerididozirar
