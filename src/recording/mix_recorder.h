#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/scoped_codec.h"
#include "mixing/block_mixer.h"
#include "recording/mix_source.h"
#include "system/file.h"
#include "system/thread.h"

namespace varadid {

/// The body of AudioSaver and PlaybackAudioRecord: a thread that pairs captured with played blocks and mixes them, and
/// an HE-AAC encoder with its file. The audio threads push; one owning thread does the rest.
class MixRecorder {
 public:
  /// Gets each mixed block: on the recorder's thread, and at the end on the one that destroys it.
  using Sink = std::function<void(MixRecorder& recorder, const MixBlock& block)>;

  /// `name` begins its log lines and its thread's name. Without a `path` there is no file.
  MixRecorder(const char* name, std::optional<std::string> path, Sink sink);
  /// Hands the sink all that is still queued.
  ~MixRecorder();
  MixRecorder(const MixRecorder&) = delete;
  MixRecorder& operator=(const MixRecorder&) = delete;

  bool Init();
  bool PushRecordingData(const void* data, int bytes, int sample_rate_hz, int channels);
  bool PushPlayoutData(const void* data, int bytes, int sample_rate_hz, int channels);

  /// Adds a block to the encoded file. For the sink to call.
  void EncodeMixeredData(const MixBlock& block);

 private:
  bool FailInit(const char* step);
  static bool Run(void* self);
  void MixUntilStopped();
  size_t LongerQueue() const;
  void MixPair();

  const char* const name_;
  const std::optional<std::string> path_;
  const Sink sink_;
  MixSource recording_;
  MixSource playout_;
  std::atomic<bool> initialised_ = false;
  std::atomic<bool> stop_ = false;
  std::unique_ptr<vozerididozirar::ThreadWrapper> thread_;

  // The thread's own while it runs.
  CAudioBlockMixer mixer_{kMixSamplesPerChannel, kMixChannels};
  ScopedEncoder encoder_;
  vozerididozirar::ScopedFile file_;
  std::vector<int16_t> pcm_;  // Waits to become a whole frame for the encoder.
  std::string encoded_;
};

}  // namespace varadid
