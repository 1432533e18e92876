/*
 * Ties the microphone level control, the compressor and the level detectors together into the
 * per-frame calls for one capture channel. Initialisation resets the whole instance and builds the
 * gain table; until then every frame is refused. A capture frame is first measured on band 0 and
 * queued in `analysed`. Processing then compresses the bands and lets the level control act on the
 * oldest measures. Render frames only feed a detector inside the compressor. `last_error` is
 * written by the setup and configuration calls, not by the frame calls.
 */
#include "processing/gain/gain_core.h"

#include <algorithm>
#include <new>

#include "signal/siglib.h"

namespace vozerididozirar {
namespace {

constexpr int32_t kLevelLimit = 1 << 26;

int Fail(GainCoreInstance& core, GainCoreError error) {
  core.last_error = error;
  return -1;
}

// An unsupported rate, or the 0 of an instance not yet initialised, gives a frame size of 0. The
// test `samples > 0` keeps an empty frame from matching it.
bool AcceptsFrame(const GainCoreInstance* core, int samples) {
  return core && samples > 0 && samples == GainCoreFrameSamples(core->rate_hz);
}

/// How far below full scale the level control is expected to leave the peaks: the more compression, the lower.
int16_t AnalogTargetDb(int16_t compression_gain_db) {
  constexpr int kLeastDb = 4;
  // The default gain of 9 dB gives 4 + 50 / 11 = 8 dB. A negative gain stays at 4 dB.
  return Wrap16(kLeastDb + std::max((5 * compression_gain_db + 5) / 11, 0));
}

/// At 16 kHz the blocks cover the frame at half the rate; at every other rate they are its first 80 samples.
void MeasureBlockEnergies(GainCoreInstance& core, const int16_t* samples, FrameMeasures& measures) {
  constexpr int kBlockSamples = 16;
  int16_t halved[80];
  if (core.rate_hz == 16000) {
    // The filter state is kept in the instance, so the halved signal runs on across frame borders.
    SigLib_DownsampleBy2(samples, 2 * std::ssize(halved), halved, core.downsampling_state);
    samples = halved;
  }
  for (int32_t& energy : measures.block_energies) {
    energy = SigLib_ScaledDotProduct(samples, samples, kBlockSamples, 4);
    samples += kBlockSamples;
  }
}

}  // namespace

int GainCore_Create(GainCoreInstance** instance) {
  if (!instance) return -1;
  *instance = new (std::nothrow) GainCoreInstance;
  return *instance ? 0 : -1;
}

int GainCore_Free(GainCoreInstance* instance) {
  delete instance;
  return 0;
}

int GainCore_Init(GainCoreInstance* instance, int32_t min_level, int32_t max_level, GainCoreMode mode,
                  int32_t rate_hz) {
  if (!instance || mode < kCoreModeUnchanged || mode > kCoreModeFixed) return -1;
  if (mode == kCoreModeDigital) {
    min_level = 0;
    max_level = kEmulatedMaxLevel;
  }

  GainCoreInstance& core = *instance = {};
  core.initialized = true;
  core.rate_hz = rate_hz;
  core.mode = mode;
  core.level_control = MicLevelControl(min_level, max_level, mode);
  if (mode != kCoreModeDigital) core.real_level = max_level;
  GainCore_InitCompressor(core.compressor, mode);
  // Needs `initialized` and `mode`, which it reads, and must follow the compressor's reset because
  // it fills the gain table.
  if (GainCore_SetConfig(instance, {}) != 0) return Fail(core, kGainCoreInitFailed);
  // The rate is not tested here: an unsupported one shows when AcceptsFrame refuses the frames.
  return min_level < max_level && max_level >= 0 && max_level < kLevelLimit ? 0 : -1;
}

int GainCore_SetConfig(GainCoreInstance* instance, GainCoreConfig config) {
  if (!instance) return -1;
  GainCoreInstance& core = *instance;
  if (!core.initialized) return Fail(core, kGainCoreUninitialized);
  if (config.limiter > 1 || config.target_level_dbfs < 0 || config.target_level_dbfs > kMaxTargetLevelDbfs) {
    return Fail(core, kGainCoreBadParameter);
  }

  // With no level control in front, the gain is meant on top of what the target takes off.
  const bool fixed = core.mode == kCoreModeFixed;
  // In fixed mode the defaults give 9 + 3 = 12 dB. The table takes the target's 3 dB off again,
  // which leaves 9 dB for quiet input. Saturation keeps a huge sum from wrapping into the range
  // that the table accepts.
  const int16_t gain_db = SaturatingAdd16(config.compression_gain_db, fixed ? config.target_level_dbfs : 0);
  core.level_control.GainCore_SetTargetLimits();
  if (GainCore_BuildGainTable(core.compressor.gain_table_q16, gain_db, config.target_level_dbfs, config.limiter,
                              fixed ? gain_db : AnalogTargetDb(gain_db)) != 0) {
    return -1;
  }
  // Stored only after the table is built, so GainCore_GetConfig reports the last configuration
  // that was accepted.
  core.config = config;
  return 0;
}

int GainCore_GetConfig(GainCoreInstance* instance, GainCoreConfig* config) {
  if (!instance) return -1;
  if (!config) return Fail(*instance, kGainCoreNullPointer);
  if (!instance->initialized) return Fail(*instance, kGainCoreUninitialized);
  *config = instance->config;
  return 0;
}

int GainCore_FeedRender(GainCoreInstance* instance, const int16_t* render, int samples) {
  if (!AcceptsFrame(instance, samples)) return -1;
  GainCore_RunLevelDetector(instance->compressor.render_detector, render, samples);
  return 0;
}

int GainCore_AnalyzeCapture(GainCoreInstance* instance, const int16_t* const* bands, int samples) {
  if (!AcceptsFrame(instance, samples)) return -1;
  GainCoreInstance& core = *instance;
  // The first analysis fills slot 0, and one running ahead fills slot 1. Another before any
  // processing overwrites slot 1, and the oldest stays.
  core.analysed_count = std::min(core.analysed_count + 1, 2);
  FrameMeasures& measures = core.analysed[core.analysed_count - 1];
  measures.envelope = MeasureEnvelope(bands[0], samples);
  MeasureBlockEnergies(core, bands[0], measures);
  // The detector is not queued: if an analysis has run ahead, GainCore_Process sees a state that
  // already includes the newer frame.
  GainCore_RunLevelDetector(core.microphone_detector, bands[0], samples);
  return 0;
}

int GainCore_EmulateMicLevel(GainCoreInstance* instance, int16_t* const* bands, int band_count, int samples,
                             int32_t level_in, int32_t* level_out) {
  if (!AcceptsFrame(instance, samples)) return -1;
  GainCoreInstance& core = *instance;
  // Judged before the scaling below, which works in place, so the verdict does not depend on the
  // emulated level.
  core.low_level = IsLowLevelFrame(bands[0], samples);
  if (level_in != core.real_level) {
    core.real_level = level_in;
    core.level_control.set_level(kEmulatedStartLevel);
  }
  *level_out = ApplyEmulatedLevel(core.level_control.recommended_level(), bands, band_count, samples);
  // Measures the scaled bands, so the level control reacts to what the emulated microphone
  // delivers.
  return GainCore_AnalyzeCapture(instance, bands, samples);
}

int GainCore_Process(GainCoreInstance* instance, const int16_t* const* in_bands, int band_count, int samples,
                     int16_t* const* out_bands, int32_t level_in, int32_t* level_out, bool echo,
                     bool* saturation_warning) {
  if (!AcceptsFrame(instance, samples)) return -1;
  GainCoreInstance& core = *instance;
  *saturation_warning = false;
  *level_out = level_in;
  if (GainCore_Compress(core.compressor, in_bands, band_count, out_bands, core.rate_hz, core.low_level) != 0) return -1;

  // Only GainCore_EmulateMicLevel sets `low_level`, so in analog mode it stays false and each
  // frame adapts the level.
  const bool adapts = core.mode != kCoreModeFixed && !(core.mode == kCoreModeDigital && core.low_level);
  if (adapts) {
    if (!core.level_control.GainCore_AdaptMicLevel(core.analysed[0], core.microphone_detector, level_in, echo,
                                                   *saturation_warning)) {
      // The measures stay queued and `*level_out` still equals `level_in`.
      return -1;
    }
    *level_out = core.level_control.recommended_level();
  }

  if (core.analysed_count > 1) core.analysed[0] = core.analysed[1];
  // Fixed mode may process without any analysis, so the count must stop at 0.
  core.analysed_count = std::max(core.analysed_count - 1, 0);
  return 0;
}

}  // namespace vozerididozirar
