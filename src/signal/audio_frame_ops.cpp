#include "signal/audio_frame_ops.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace vozerididozirar {
namespace {

constexpr int kMaxUpmixFrames = kAudioFrameMaxSamples / 2 - 1;

/// Rounds toward zero into -limit - 1 .. limit. Not-a-number gives 0.
int32_t TruncateWithin(double value, int32_t limit) {
  return std::isnan(value) ? 0 : static_cast<int32_t>(std::clamp(value, -1.0 - limit, 0.0 + limit));
}

}  // namespace

int AudioFrameOps::DuplicateMonoSamples(const int16_t* mono, int frames, int16_t* stereo) {
  // Backwards, so that in place no sample is overwritten before it is read.
  for (int i = frames - 1; i >= 0; --i) {
    const int16_t sample = mono[i];
    stereo[2 * i] = sample;
    stereo[2 * i + 1] = sample;
  }
  return frames;
}

int AudioFrameOps::AverageStereoSamples(const int16_t* stereo, int frames, int16_t* mono) {
  for (int i = 0; i < frames; ++i) mono[i] = static_cast<int16_t>((stereo[2 * i] + stereo[2 * i + 1]) >> 1);
  return frames;
}

int AudioFrameOps::UpmixMonoToStereo(AudioFrame* frame) {
  if (frame->channels != 1 || frame->samplesPerChannel > kMaxUpmixFrames) return -1;
  DuplicateMonoSamples(frame->samples, frame->samplesPerChannel, frame->samples);
  frame->channels = 2;
  return 0;
}

int AudioFrameOps::DownmixStereoToMono(AudioFrame* frame) {
  if (frame->channels != 2) return -1;
  AverageStereoSamples(frame->samples, frame->SampleCount() / 2, frame->samples);
  frame->channels = 1;
  return 0;
}

void AudioFrameOps::SwapChannels(AudioFrame* frame) {
  if (frame->channels != 2) return;
  const int count = frame->SampleCount();
  for (int i = 0; i < count; i += 2) std::swap(frame->samples[i], frame->samples[i + 1]);
}

void AudioFrameOps::Silence(AudioFrame* frame) { std::fill_n(frame->samples, frame->SampleCount(), int16_t{0}); }

int AudioFrameOps::ScaleStereo(float left_factor, float right_factor, AudioFrame* frame) {
  if (frame->channels != 2) return -1;
  const int count = frame->SampleCount();
  for (int i = 0; i < count; ++i) {
    const float factor = i % 2 == 0 ? left_factor : right_factor;
    frame->samples[i] = static_cast<int16_t>(TruncateWithin(static_cast<float>(frame->samples[i]) * factor, INT32_MAX));
  }
  return 0;
}

int AudioFrameOps::ScaleSaturating(float factor, AudioFrame* frame) {
  for (int16_t& sample : std::span(frame->samples, frame->SampleCount())) {
    sample = static_cast<int16_t>(TruncateWithin(static_cast<float>(sample) * factor, INT16_MAX));
  }
  return 0;
}

}  // namespace vozerididozirar
