#include "recording/mix_source.h"

#include <cstring>

namespace varadid {

using vozerididozirar::AudioFrame;
using vozerididozirar::kAudioFrameMaxSamples;

bool MixSource::Push(const void* data, int bytes, int sample_rate_hz, int channels) {
  const int samples_per_channel = sample_rate_hz / 100;
  if (!data || bytes < 0 || bytes > static_cast<int>(sizeof(AudioFrame::samples)) || samples_per_channel < 1 ||
      channels < 1 || samples_per_channel > kAudioFrameMaxSamples / channels) {
    return false;
  }
  CCountedLockGuard guard(lock_);
  if (spare_.empty()) spare_.emplace_back();
  AudioFrame& frame = spare_.front();
  frame.Assign(nullptr, samples_per_channel, sample_rate_hz, channels);
  std::memcpy(frame.samples, data, bytes);
  queue_.splice(queue_.end(), spare_, spare_.begin());
  return true;
}

size_t MixSource::Size() const {
  CCountedLockGuard guard(lock_);
  return queue_.size();
}

void MixSource::Clear() {
  CCountedLockGuard guard(lock_);
  spare_.splice(spare_.end(), queue_);
}

void MixSource::Take(MixBlock& block) {
  block.fill(0);
  Frames taken;
  {
    CCountedLockGuard guard(lock_);
    if (!queue_.empty()) taken.splice(taken.end(), queue_, queue_.begin());
  }
  if (taken.empty()) {
    converter_.Reset();  // Audio from before the gap must not ring into what follows it.
    return;
  }
  const AudioFrame& frame = taken.front();
  converter_.Convert(frame.samples, block.data(), frame.sampleRateHz, kMixRateHz, frame.channels, kMixChannels);

  CCountedLockGuard guard(lock_);
  if (spare_.size() < kMaxSpareFrames) spare_.splice(spare_.end(), taken);
}

}  // namespace varadid
