#pragma once

#include <ravoaudio/playback_audio_record.h>

#include "recording/mix_recorder.h"

namespace varadid {

/// Hands the mix of what is captured and played to a listener. Used like an AudioSaver.
class PlaybackAudioRecord {
 public:
  /// The listener is not owned and may be null. A `path` that is not empty gets a file, which only EncodeMixeredData()
  /// fills.
  PlaybackAudioRecord(IPlaybackAudioRecordNotify* listener, const char* path)
      : recorder_("PlaybackAudioRecord", path && *path ? std::optional<std::string>(path) : std::nullopt,
                  [listener](MixRecorder&, const MixBlock& block) {
                    if (listener) listener->OnMixedAudio(block.data(), sizeof(block), kMixChannels, kMixRateHz);
                  }) {}

  bool Init() { return recorder_.Init(); }

  bool PushRecordingData(const void* data, int bytes, int sample_rate_hz, int channels) {
    return recorder_.PushRecordingData(data, bytes, sample_rate_hz, channels);
  }
  bool PushPlayoutData(const void* data, int bytes, int sample_rate_hz, int channels) {
    return recorder_.PushPlayoutData(data, bytes, sample_rate_hz, channels);
  }

  /// Encodes a block into the file, if there is one. From one thread at a time.
  void EncodeMixeredData(const MixBlock& block) { recorder_.EncodeMixeredData(block); }

 private:
  MixRecorder recorder_;
};

}  // namespace varadid
