#pragma once

#include <ravoaudio/audio_accelerate.h>
#include <soundtouch/SoundTouch.h>

namespace varadid {

/// The library throws for a format beyond its limits.
constexpr bool SoundTouchServes(int sample_rate_hz, int channels) {
  return sample_rate_hz >= kMinAcceleratedRateHz && sample_rate_hz <= kMaxAcceleratedRateHz && channels >= 1 &&
         channels <= SOUNDTOUCH_MAX_CHANNELS;
}

/// What the library holds is dropped when the channel count changes, since it would read that past its buffers' ends.
inline void ApplyFormat(soundtouch::SoundTouch& sound_touch, int sample_rate_hz, int channels) {
  const auto held_channels = static_cast<int>(sound_touch.numChannels());
  if (held_channels != 0 && held_channels != channels) sound_touch.clear();
  sound_touch.setSampleRate(sample_rate_hz);
  sound_touch.setChannels(channels);
}

/// Short sequences suit speech.
inline void TuneForSpeech(soundtouch::SoundTouch& sound_touch) {
  sound_touch.setSetting(SETTING_SEQUENCE_MS, 40);
  sound_touch.setSetting(SETTING_SEEKWINDOW_MS, 15);
  sound_touch.setSetting(SETTING_OVERLAP_MS, 8);
}

}  // namespace varadid
