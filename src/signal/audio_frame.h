#pragma once

#include <ravoaudio/audio_types.h>

#include <cstdint>

namespace vozerididozirar {

/// Over all channels: 10 ms of 192 kHz stereo.
inline constexpr int kAudioFrameMaxSamples = 3840;

/// One block of interleaved 16-bit PCM, usually 10 ms, with its format.
class AudioFrame {
 public:
  AudioFrame() = default;
  /// A frame filled as by Assign().
  AudioFrame(const int16_t* data, int samples_per_channel, int sample_rate_hz, int num_channels);
  AudioFrame(const AudioFrame&) = default;
  AudioFrame& operator=(const AudioFrame&) = default;
  virtual ~AudioFrame() = default;

  /// Sets the format. A block that would not fit is cut to the whole sample frames that do.
  void SetFormat(int samples_per_channel, int sample_rate_hz, int num_channels);

  /// Sets the format as above and copies that many samples from `data`, or silence when it is null.
  void Assign(const int16_t* data, int samples_per_channel, int sample_rate_hz, int num_channels);

  /// Takes over every field of `source`, but of the samples only those in use.
  void CopyFrom(const AudioFrame& source);

  /// The samples in use, over all channels. Stays within the array whatever the fields hold.
  int SampleCount() const;

  int32_t frameId = -1;  ///< In the capture mix: the flags of the sources that the frame holds.
  uint32_t rtpTimestamp = 0;
  int64_t elapsedTimeMs = -1;
  int64_t ntpTimeMs = -1;
  int16_t samples[kAudioFrameMaxSamples] = {};
  int32_t samplesPerChannel = 0;
  int32_t sampleRateHz = 0;
  int32_t channels = 0;
  int32_t speechType = kSpeechTypeUnset;
  VoiceActivityState voiceActivity = kVoiceUnknown;
  uint32_t energy = kEnergyNotComputed;
  bool interleaved = true;

  static constexpr int32_t kSpeechTypeUnset = 4;
  static constexpr uint32_t kEnergyNotComputed = 0xFFFFFFFF;
};

}  // namespace vozerididozirar
