#pragma once

#include <ravoaudio/destroy.h>

#include <cstdint>

namespace varadid {

/// Supplies the audio of an IAudioRender.
///
/// Called on the speaker's thread, with the device and all other renders waiting: return quickly, and never wait for
/// data. Do not open, start, stop or destroy a stream from here.
class IAudioRenderNotify : public IDestroy {
 public:
  /// Fills `buffer` with exactly `bytes` of interleaved 16-bit PCM, or gives false to sit this block out.
  /// Usually asked for 10 ms once per block; during a speed change for other amounts, and more or less often.
  virtual bool OnRenderAudioData(void* buffer, int bytes, int bytes_per_frame, int playout_delay_ms) = 0;

  /// Asked before each block, with the format so far. Leave it, or change it for the data from now on.
  virtual void GetAudioFormat(int* sample_rate_hz, int* channels) = 0;

  /// The loudness, from 0 to 100, has changed. It follows the stream's volume, but not its mute. The result is ignored.
  virtual bool OnVolumeVisNotify(int* level) = 0;
};

/// Plays PCM that it pulls from the client, mixed with all other renders.
///
/// Made by IAudioEngine::CreateAudioRender(), and destroyed before the last engine. Any thread may call.
class IAudioRender {
 public:
  virtual ~IAudioRender() = default;

  /// Deletes the render. Once this returns, its source is not called any more.
  virtual void Destroy() = 0;

  /// Sets the source's format and ends a mute; nothing is pulled before the first call. Always true.
  ///
  /// The source must be mono or stereo, of 100 Hz or more and at most 3840 samples in 10 ms, or it is not pulled. The
  /// samples always have 16 bits. A `fade_in_ms` from 1 to 2000 fades the stream in, unless the microphone is running.
  /// The fade is counted in bytes, so it is shorter by as much as the source has fewer per second than the mix.
  virtual bool Open(int sample_rate_hz, int channels, int bits_per_sample, int fade_in_ms) = 0;

  /// The source is not owned. A render that has one keeps it until Stop().
  virtual void Start(IAudioRenderNotify* source) = 0;
  /// Waits for a call to the source that is in progress; none follows.
  virtual void Stop() = 0;

  /// 100 leaves the stream as it is, and more amplifies.
  virtual void SetVolume(uint32_t percent) = 0;
  /// A muted stream goes on being pulled.
  virtual void SetMute(bool mute) = 0;
  /// Whether the source is told the loudness, as it is initially.
  virtual void EnableVolumeVisNotify(bool enable) = 0;

  /// Plays `speed` seconds of the source per second, at the same pitch.
  /// Ignored before Open(), for a speed outside 0.01 to 5, and for 1 after StopAudioAccelerate().
  virtual void StartAudioAccelerate(double speed) = 0;
  /// Returns to normal speed. The little that was pulled ahead is held back until the next speed change.
  virtual void StopAudioAccelerate() = 0;
  virtual bool IsAudioAccelerating() = 0;

  /// Names this stream in statistics requests.
  virtual uint64_t GetId() = 0;
};

}  // namespace varadid
