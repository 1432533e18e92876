#include "signal/audio_frame.h"

#include <algorithm>
#include <cstring>

namespace vozerididozirar {
namespace {

int FittingFrames(int samples_per_channel, int channels) {
  return std::clamp(samples_per_channel, 0, kAudioFrameMaxSamples / std::max(channels, 1));
}

}  // namespace

AudioFrame::AudioFrame(const int16_t* data, int samples_per_channel, int sample_rate_hz, int num_channels) {
  Assign(data, samples_per_channel, sample_rate_hz, num_channels);
}

void AudioFrame::SetFormat(int samples_per_channel, int sample_rate_hz, int num_channels) {
  samplesPerChannel = FittingFrames(samples_per_channel, num_channels);
  sampleRateHz = sample_rate_hz;
  channels = num_channels;
}

void AudioFrame::Assign(const int16_t* data, int samples_per_channel, int sample_rate_hz, int num_channels) {
  SetFormat(samples_per_channel, sample_rate_hz, num_channels);
  if (data != nullptr) {
    std::memmove(samples, data, SampleCount() * sizeof(int16_t));
  } else {
    std::fill_n(samples, SampleCount(), int16_t{0});
  }
}

void AudioFrame::CopyFrom(const AudioFrame& source) {
  if (&source == this) return;
  frameId = source.frameId;
  rtpTimestamp = source.rtpTimestamp;
  elapsedTimeMs = source.elapsedTimeMs;
  ntpTimeMs = source.ntpTimeMs;
  speechType = source.speechType;
  voiceActivity = source.voiceActivity;
  energy = source.energy;
  interleaved = source.interleaved;
  Assign(source.samples, source.samplesPerChannel, source.sampleRateHz, source.channels);
}

int AudioFrame::SampleCount() const { return FittingFrames(samplesPerChannel, channels) * std::max(channels, 0); }

}  // namespace vozerididozirar
