#include "mixing/frame_mixer.h"

#include <algorithm>
#include <span>

#include "signal/audio_frame_ops.h"

namespace varadid {

using vozerididozirar::AudioFrame;
using vozerididozirar::AudioFrameOps;

CAudioFrameMixer::CAudioFrameMixer(int sample_rate_hz, int samples_per_channel, int channels)
    : blank_(nullptr, samples_per_channel, sample_rate_hz, channels), bus_(blank_.samplesPerChannel, channels) {}

AudioFrame* CAudioFrameMixer::GetFrame() {
  if (pooled_ == frames_.size()) frames_.push_back(std::make_unique<AudioFrame>());
  AudioFrame& frame = *frames_[pooled_++];
  frame = blank_;
  return &frame;
}

void CAudioFrameMixer::ReleaseFrame(AudioFrame* frame) {
  const std::span pool(frames_.data(), pooled_);
  const auto found = std::ranges::find(pool, frame, &std::unique_ptr<AudioFrame>::get);
  if (found == pool.end()) return;
  found->swap(pool.back());
  --pooled_;
}

bool CAudioFrameMixer::Mix(AudioFrame* output) {
  if (pooled_ == 0) return false;
  if (pooled_ == 1) {
    output->CopyFrom(*frames_.front());
  } else {
    MixPool(output);
  }
  pooled_ = 0;
  return true;
}

void CAudioFrameMixer::MixPool(AudioFrame* output) {
  bus_.Begin();
  for (const auto& frame : std::span(frames_.data(), pooled_)) {
    // Both leave alone a frame that they do not suit.
    if (blank_.channels == 1) AudioFrameOps::DownmixStereoToMono(frame.get());
    if (blank_.channels == 2) AudioFrameOps::UpmixMonoToStereo(frame.get());
    bus_.Add(frame->samples);
  }
  output->CopyFrom(blank_);
  bus_.Finish(output->samples);
}

bool CAudioFrameMixer::IsFormatChanged(int sample_rate_hz, int channels) const {
  return sample_rate_hz != blank_.sampleRateHz || channels != blank_.channels;
}

}  // namespace varadid
