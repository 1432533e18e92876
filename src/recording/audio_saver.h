#pragma once

#include "recording/mix_recorder.h"

namespace varadid {

/// Records the mix of what is captured and played as a file of ADTS frames: HE-AAC v2, 44100 Hz stereo.
/// The audio threads push. One owning thread calls Init() and deletes it, which encodes what is still queued.
class AudioSaver {
 public:
  explicit AudioSaver(const char* path)
      : recorder_("AudioSaver", path ? path : "",
                  [](MixRecorder& recorder, const MixBlock& block) { recorder.EncodeMixeredData(block); }) {}

  /// Makes the file and starts the thread. False, with the reason logged, when that fails.
  bool Init() { return recorder_.Init(); }

  /// Each queues a copy of 10 ms of interleaved 16-bit PCM. False before Init(), and for more than an AudioFrame holds.
  bool PushRecordingData(const void* data, int bytes, int sample_rate_hz, int channels) {
    return recorder_.PushRecordingData(data, bytes, sample_rate_hz, channels);
  }
  bool PushPlayoutData(const void* data, int bytes, int sample_rate_hz, int channels) {
    return recorder_.PushPlayoutData(data, bytes, sample_rate_hz, channels);
  }

 private:
  MixRecorder recorder_;
};

}  // namespace varadid
