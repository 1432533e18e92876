/*
 * Declares the tempo changer, which owns its SoundTouch object and keeps the format for sizing
 * output apart from the one passed to Process.
 */
#pragma once

#include <ravoaudio/audio_accelerate.h>

#include <cstdint>
#include <memory>

#include "effects/effect_base.h"

namespace soundtouch {
class SoundTouch;
}

namespace varadid {

/// The accelerator, on SoundTouch's tempo change.
class CAudioAccelerate final : public EffectBase<IAudioAccelerate> {
 public:
  CAudioAccelerate();
  // Defined in the source file, because destroying the unique_ptr needs the complete SoundTouch
  // type, which is only declared here.
  ~CAudioAccelerate() override;

  int Process(int16_t* samples, int count, int sample_rate_hz, int channels, int bits_per_sample) override;
  void Reset() override;
  bool IsCreated() override { return sound_touch_ != nullptr; }

  void SetTempoChange(double percent) override;
  int SetFormat(int sample_rate_hz, int channels, int bits_per_sample) override;
  int SetSpeedRate(double speed) override;
  int GetOutputBytes() override { return output_bytes_; }

 private:
  bool IsRunning();
  void Configure(int sample_rate_hz, int channels);

  const std::unique_ptr<soundtouch::SoundTouch> sound_touch_;
  // Set once the library has been given a format; Reset relies on it.
  bool configured_ = false;
  double tempo_change_percent_ = 0;
  int channels_ = 2;
  int sample_rate_hz_ = 44100;
  int output_bytes_ = 0;
};

}  // namespace varadid
