#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>

#include "mixing/audio_convert.h"
#include "signal/audio_frame.h"
#include "system/critical_section.h"

namespace varadid {

inline constexpr int kMixRateHz = 44100;
inline constexpr int kMixChannels = 2;
inline constexpr int kMixSamplesPerChannel = kMixRateHz / 100;

/// 10 ms of the recorded mix.
using MixBlock = std::array<int16_t, kMixSamplesPerChannel * kMixChannels>;

/// One side of a recorded mix: an audio thread pushes blocks of any format, and one worker takes them in the mix's.
class MixSource {
 public:
  /// Queues a copy of 10 ms, filled up with silence if `bytes` is less. False for what no AudioFrame can hold.
  bool Push(const void* data, int bytes, int sample_rate_hz, int channels);

  size_t Size() const;
  void Clear();

  /// Takes the oldest block; silence when there is none, or when its format cannot be converted.
  void Take(MixBlock& block);

 private:
  // Frames move between these lists without being allocated anew.
  using Frames = std::list<vozerididozirar::AudioFrame>;

  // Enough for the usual queue; the memory of a backlog is given back.
  static constexpr size_t kMaxSpareFrames = 16;

  mutable CCountedLock lock_;
  Frames queue_;
  Frames spare_;
  CAudioConvertHolder converter_;  // The worker's own.
};

}  // namespace varadid
