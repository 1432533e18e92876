#pragma once

#include <array>
#include <cstdint>

#include "processing/gain/compressor.h"
#include "processing/gain/emulated_microphone.h"
#include "processing/gain/mic_level_control.h"

namespace vozerididozirar {

enum GainCoreError : int16_t {
  kGainCoreNoError = 0,
  kGainCoreInitFailed = 18000,
  kGainCoreUninitialized = 18002,
  kGainCoreNullPointer = 18003,
  kGainCoreBadParameter = 18004,
};

inline constexpr int kMaxTargetLevelDbfs = 31;

struct GainCoreConfig {
  int16_t target_level_dbfs = 3;  ///< dB below full scale.
  int16_t compression_gain_db = 9;
  uint8_t limiter = 1;  ///< 0 or 1.
};

/// The gain control of one capture channel: a microphone level that adapts slowly, and a compressor behind it.
///
/// Every 10 ms the capture is first analysed (GainCore_AnalyzeCapture in analog mode, GainCore_EmulateMicLevel in
/// digital mode) and then processed; one analysis may run ahead. Bands have 160 samples, or 80 at 8 kHz. An instance
/// has no lock. Results are 0 or -1.
struct GainCoreInstance {
  bool initialized = false;
  GainCoreError last_error = kGainCoreNoError;  ///< Why setting up or configuring last failed.
  int32_t rate_hz = 0;
  GainCoreMode mode = kCoreModeUnchanged;
  GainCoreConfig config;

  int32_t downsampling_state[kResampleBy2StateWords] = {};
  std::array<FrameMeasures, 2> analysed;  ///< Oldest first.
  int analysed_count = 0;
  GainCoreLevelDetector microphone_detector;
  MicLevelControl level_control;
  GainCoreCompressor compressor;

  int32_t real_level = kEmulatedStartLevel;  ///< The emulated microphone restarts when this changes.
  bool low_level = false;                    ///< The emulated microphone's verdict on the last frame.
};

int GainCore_Create(GainCoreInstance** instance);
int GainCore_Free(GainCoreInstance* instance);

/// Starts afresh with the default configuration. Digital mode ignores the limits; elsewhere an empty or huge range
/// gives -1, although the instance is initialised.
int GainCore_Init(GainCoreInstance* instance, int32_t min_level, int32_t max_level, GainCoreMode mode, int32_t rate_hz);

int GainCore_SetConfig(GainCoreInstance* instance, GainCoreConfig config);
int GainCore_GetConfig(GainCoreInstance* instance, GainCoreConfig* config);

/// Band 0 of what is being played.
int GainCore_FeedRender(GainCoreInstance* instance, const int16_t* render, int samples);

int GainCore_AnalyzeCapture(GainCoreInstance* instance, const int16_t* const* bands, int samples);

/// Scales the bands by the emulated microphone, then analyses them. `level_in` is the real microphone's level;
/// `level_out`, the emulated one's, is what GainCore_Process expects next.
int GainCore_EmulateMicLevel(GainCoreInstance* instance, int16_t* const* bands, int band_count, int samples,
                             int32_t level_in, int32_t* level_out);

/// Compresses the bands, in place if wanted, and recommends the next level. It does not rise while there is `echo`.
/// A `level_in` out of range gives -1 after the bands have been written.
int GainCore_Process(GainCoreInstance* instance, const int16_t* const* in_bands, int band_count, int samples,
                     int16_t* const* out_bands, int32_t level_in, int32_t* level_out, bool echo,
                     bool* saturation_warning);

}  // namespace vozerididozirar
