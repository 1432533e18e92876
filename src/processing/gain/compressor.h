#pragma once

#include <array>
#include <cstdint>

#include "processing/gain/gain_table.h"
#include "processing/gain/level_detector.h"

namespace vozerididozirar {

enum GainCoreMode : int16_t {
  kCoreModeUnchanged,
  kCoreModeAnalog,   ///< Recommends a level for the real microphone.
  kCoreModeDigital,  ///< Adapts an emulated microphone.
  kCoreModeFixed,    ///< Only compresses.
};

/// The samples in one band of a frame, or 0 for a rate that the core does not run at.
constexpr int GainCoreFrameSamples(int32_t rate_hz) {
  if (rate_hz == 8000) return 80;
  return rate_hz == 16000 || rate_hz == 32000 || rate_hz == 48000 ? 160 : 0;
}

/// The largest squared sample of each millisecond of a frame.
using FrameEnvelope = std::array<int32_t, kGainCoreFrameMs>;
FrameEnvelope MeasureEnvelope(const int16_t* samples, int count);

/// The digital half of the gain core: follows the envelope, looks its gain up, lowers it in pauses and against
/// overload, and ramps to it every millisecond.
struct GainCoreCompressor {
  GainCoreMode mode = kCoreModeUnchanged;
  GainTable gain_table_q16{};
  int32_t slow_envelope = 0;  ///< Decays only during speech, so that pauses do not pump the noise up.
  int32_t fast_envelope = 0;
  int32_t gain_q16 = 1 << 16;  ///< Where the last frame ended.
  int32_t gate = 0;
  GainCoreLevelDetector near_detector;
  GainCoreLevelDetector render_detector;  ///< Fed by the owner. Activity there counts against near speech.
};

/// The gain table must be built afterwards.
void GainCore_InitCompressor(GainCoreCompressor& compressor, GainCoreMode mode);

/// Applies the gains found on band 0 to all bands; works in place. `low_level` says that the frame holds no speech.
/// Returns -1 for an unknown rate.
int GainCore_Compress(GainCoreCompressor& compressor, const int16_t* const* in_bands, int band_count,
                      int16_t* const* out_bands, int32_t rate_hz, bool low_level);

}  // namespace vozerididozirar
