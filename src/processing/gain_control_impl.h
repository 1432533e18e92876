#pragma once

#include <atomic>
#include <vector>

#include "processing/audio_buffer.h"
#include "processing/gain/gain_core.h"
#include "processing/processing_component.h"

namespace vozerididozirar {

/// Runs the gain core on every capture channel. In analog mode the channels' wishes for the microphone are averaged.
class GainControlImpl final : public Stage<GainControl, GainCoreInstance> {
 public:
  using Stage::Stage;

  ProcessingError set_capture_analog_level(int level) override;
  int capture_analog_level() override { return analog_level_; }
  ProcessingError set_mode(GainMode mode) override;
  GainMode get_mode() const override { return mode_; }
  ProcessingError set_target_level_dbfs(int level) override;
  int get_target_level_dbfs() const override { return target_level_dbfs_; }
  ProcessingError set_compression_gain_db(int gain) override;
  int get_compression_gain_db() const override { return compression_gain_db_; }
  ProcessingError enable_limiter(bool enabled) override { return Configure(limiter_, enabled); }
  bool limiter_enabled() const override { return limiter_; }
  ProcessingError set_analog_limits(int minimum, int maximum) override;
  int analog_limit_min() const override { return analog_min_; }
  int analog_limit_max() const override { return analog_max_; }
  bool capture_saturated() const override { return saturated_; }

  ProcessingError PrepareHandles() override;

  /// Measures the chunk, and in digital mode scales it by the emulated microphone. Precedes ProcessCapture.
  ProcessingError AnalyzeCapture(AudioBuffer& audio);
  ProcessingError ProcessCapture(AudioBuffer& audio);
  ProcessingError ProcessRender(AudioBuffer& audio);

 private:
  /// Starts the cores afresh with these settings, or with the old ones if they refuse.
  ProcessingError Restart(GainMode mode, int minimum, int maximum);

  void* NewHandle() override;
  int SetUpHandle(void* handle) override;
  int PushSettings(void* handle) override;
  void FreeHandle(void* handle) override { GainCore_Free(AsCore(handle)); }

  std::atomic<GainMode> mode_ = kAutoAnalog;
  std::atomic<int> analog_min_ = 0;
  std::atomic<int> analog_max_ = 255;
  std::atomic<bool> limiter_ = true;
  std::atomic<int> target_level_dbfs_ = 3;
  std::atomic<int> compression_gain_db_ = 9;

  std::vector<int32_t> channel_levels_;  // The microphone level that each core is given, and gives back.
  std::atomic<int> analog_level_ = 0;
  std::atomic<bool> level_given_ = false;
  std::atomic<bool> saturated_ = false;
};

}  // namespace vozerididozirar
