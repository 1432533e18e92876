#pragma once

#include <atomic>
#include <cstdint>

namespace varadid {

/// A volume stage for interleaved 16-bit PCM. It starts disabled at unity gain.
/// Any thread may change the settings while an audio thread applies them.
class CVolumeScaler {
 public:
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  /// Enabled, with a gain that makes a difference.
  bool IsActive() const;

  void SetLinearGain(float factor);
  float GetLinearGain() const { return factor_; }

  /// The linear gain as clients give it. The getter rounds down, and reads 0 for a negative gain.
  void SetPercent(double percent) { SetLinearGain(static_cast<float>(percent / 100)); }
  uint32_t GetPercent() const;

  /// Limited to -20 .. 20 dB.
  void SetGainDb(float gain_db);
  /// Reads -20 dB for any lower linear gain.
  float GetGainDb() const { return gain_db_; }

  /// Scales mono or stereo audio in place; a gain under 0.001 silences any number of channels.
  /// False when the samples were left as they are.
  bool Apply(int16_t* samples, int samples_per_channel, int channels) const;

  /// Rounds halves away from zero and saturates.
  void ScaleSample(int16_t* sample) const;

 private:
  std::atomic<float> gain_db_{0};
  std::atomic<float> factor_{1};
  std::atomic<bool> enabled_{false};
};

}  // namespace varadid
