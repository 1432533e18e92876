#pragma once

#include <atomic>

#include "processing/audio_processing.h"

namespace vozerididozirar {

constexpr int ChunkFrames(int rate_hz) { return rate_hz / (1000 / kChunkMs); }

/// A sample rate. Changed under the module's lock; any thread may read it.
class AudioRate {
 public:
  virtual ~AudioRate() = default;

  void Assign(int rate_hz) { rate_hz_ = rate_hz; }
  int rate_hz() const { return rate_hz_; }
  int chunk_frames() const { return ChunkFrames(rate_hz_); }

 private:
  std::atomic<int> rate_hz_ = 16000;
};

/// A sample rate with a channel count.
class AudioFormat : public AudioRate {
 public:
  void Assign(int rate_hz, int channels) {
    AudioRate::Assign(rate_hz);
    channels_ = channels;
  }
  int channels() const { return channels_; }

 private:
  std::atomic<int> channels_ = 1;
};

}  // namespace vozerididozirar
