#pragma once

#include <ravoaudio/destroy.h>

#include <cstdint>

namespace varadid {

/// Receives the audio of an IAudioCapture. The results are ignored.
///
/// Called on the thread that feeds the captures, usually the microphone's, one call at a time and with all other
/// captures waiting: return quickly. Do not start, stop or destroy a stream from here.
class IAudioCaptureNotify : public IDestroy {
 public:
  /// 10 ms of interleaved 16-bit PCM, valid during the call only. `vad` is a VoiceActivityState.
  virtual bool OnCaptureAudioData(const void* pcm, int bytes, int bytes_per_frame, int vad) = 0;

  /// The loudness, from 0 to 100, of the block that is about to be delivered.
  virtual bool OnVolumeVisNotify(int* level) = 0;
};

/// Delivers what the engine captures, after processing and mixing, in a format of the client's choice.
///
/// Made by IAudioEngine::CreateAudioCapture(), and destroyed before the last engine. Any thread may call.
class IAudioCapture {
 public:
  virtual ~IAudioCapture() = default;

  /// Deletes the capture. Once this returns, its sink is not called any more.
  virtual void Destroy() = 0;

  /// Holds from the next block on; nothing is delivered before the first call. The samples always have 16 bits.
  /// A format that IAudioConvert does not serve gives blocks of 0 bytes. Always true.
  virtual bool SetFormat(int sample_rate_hz, int channels, int bits_per_sample) = 0;

  /// The sink is not owned. A capture that has one keeps it until Stop().
  virtual void Start(IAudioCaptureNotify* sink) = 0;
  /// Waits for a call to the sink that is in progress; none follows.
  virtual void Stop() = 0;

  /// Whether the sink is told the loudness of each block, as it is initially.
  virtual void EnableVolumeVisNotify(bool enable) = 0;

  /// Names this stream in statistics requests.
  virtual uint64_t GetId() = 0;
};

}  // namespace varadid
