#pragma once

#include <ravoaudio/audio_capture.h>
#include <ravoaudio/audio_frame_packer.h>
#include <ravoaudio/audio_types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/scoped_codec.h"
#include "core/streams/frame_queue.h"
#include "core/streams/pcm_format.h"
#include "core/streams/stream_host.h"
#include "core/streams/stream_thread.h"

namespace varadid {

/// The packer, which is the sink of a capture of its own. The capture thread cuts the audio into frames and the
/// packer's thread encodes them; they share only the queue.
class CAudioFramePacker final : public IAudioFramePacker, public IAudioCaptureNotify {
 public:
  explicit CAudioFramePacker(IStreamHost& host);
  ~CAudioFramePacker() override;

  void Destroy() override;
  bool Start(IAudioFramePackerNotify* receiver, int codec_type) override;
  void Stop() override;

  bool OnCaptureAudioData(const void* pcm, int bytes, int bytes_per_frame, int vad) override;
  bool OnVolumeVisNotify(int* /*level*/) override { return true; }

 private:
  /// The format to capture in; not set when there is no working encoder.
  PcmFormat MakeEncoder(int codec_type);
  void EncodeUntilStopped();

  IStreamHost& host_;

  // Fixed while started.
  IAudioFramePackerNotify* receiver_ = nullptr;
  std::unique_ptr<IAudioCapture> capture_;
  ScopedEncoder encoder_;
  size_t frame_samples_ = 0;

  // The capture thread's.
  std::vector<int16_t> collected_;
  uint8_t talk_spurt_ = 0;
  int32_t last_vad_ = vozerididozirar::kVoicePassive;

  FrameQueue queue_;
  StreamThread thread_;
};

}  // namespace varadid
