#pragma once

#include <atomic>

#include "processing/components.h"

namespace vozerididozirar {

/// What callers get for a gain control while the new gain control drives the real one. Their settings are ignored, so
/// that they cannot disturb it, and the microphone volume is passed between the two.
class GainControlForNewAgc final : public GainControl, public VolumeCallbacks {
 public:
  /// `real` outlives this.
  explicit GainControlForNewAgc(GainControl& real) : real_(real) {}

  ProcessingError SetEnabled(bool enabled) override { return real_.SetEnabled(enabled); }
  bool IsEnabled() const override { return real_.IsEnabled(); }
  int get_target_level_dbfs() const override { return real_.get_target_level_dbfs(); }
  int get_compression_gain_db() const override { return real_.get_compression_gain_db(); }
  bool limiter_enabled() const override { return real_.limiter_enabled(); }
  int analog_limit_min() const override { return real_.analog_limit_min(); }
  int analog_limit_max() const override { return real_.analog_limit_max(); }
  bool capture_saturated() const override { return real_.capture_saturated(); }

  GainMode get_mode() const override { return kAutoAnalog; }
  ProcessingError set_mode(GainMode /*mode*/) override { return kProcOk; }
  ProcessingError set_target_level_dbfs(int /*level*/) override { return kProcOk; }
  ProcessingError set_compression_gain_db(int /*gain*/) override { return kProcOk; }
  ProcessingError enable_limiter(bool /*enabled*/) override { return kProcOk; }
  ProcessingError set_analog_limits(int /*minimum*/, int /*maximum*/) override { return kProcOk; }

  ProcessingError set_capture_analog_level(int level) override {
    volume_ = level;
    return kProcOk;
  }
  int capture_analog_level() override { return volume_; }
  void ApplyMicVolume(int level) override { volume_ = level; }
  int GetMicVolume() override { return volume_; }

 private:
  GainControl& real_;
  std::atomic<int> volume_ = 0;
};

}  // namespace vozerididozirar
