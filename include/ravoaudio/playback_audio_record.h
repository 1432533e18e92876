#pragma once

#include <cstdint>

namespace varadid {

/// Receives the mix of what is captured and played; see IAudioEngine::StartPlaybackAudioRecord().
///
/// Called on the recorder's own thread, about 40 ms behind the devices, and for the last few blocks on the thread that
/// stops the recorder. Do not start or stop a recorder from here. The engine never deletes a listener.
class IPlaybackAudioRecordNotify {
 public:
  virtual ~IPlaybackAudioRecordNotify() = default;

  /// 10 ms of interleaved 16-bit PCM, always 44100 Hz stereo. `data` is valid during the call only.
  virtual void OnMixedAudio(const int16_t* data, int bytes, int channels, int sample_rate_hz) = 0;
};

}  // namespace varadid
