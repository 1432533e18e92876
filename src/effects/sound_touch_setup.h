#pragma once

#include <ravoaudio/audio_accelerate.h>
#include <soundtouch/SoundTouch.h>

namespace varadid {

/// The library throws for a format beyond its limits.
constexpr bool SoundTouchServes(int sample_rate_hz, int channels) {
  return sample_rate_hz >= kMinAcceleratedRateHz && sample_rate_hz <= kMaxAcceleratedRateHz && channels >= 1 &&
         channels <= SOUNDTOUCH_MAX_CHANNELS;
}

/// Short sequences suit speech.
inline void TuneForSpeech(soundtouch::SoundTouch& sound_touch) {
  sound_touch.setSetting(SETTING_SEQUENCE_MS, 40);
  sound_touch.setSetting(SETTING_SEEKWINDOW_MS, 15);
  sound_touch.setSetting(SETTING_OVERLAP_MS, 8);
}

}  // namespace varadid
