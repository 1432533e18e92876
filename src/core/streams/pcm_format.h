#pragma once

#include <memory>

#include "mixing/audio_convert.h"
#include "signal/audio_frame.h"
#include "signal/fixed_point.h"

namespace varadid {

/// The format of interleaved 16-bit PCM. A block is 10 ms of it, rounded down to whole sample frames.
/// Aligned so that a std::atomic of it needs no lock.
struct alignas(8) PcmFormat {
  int rate_hz = 0;
  int channels = 0;

  bool IsSet() const { return rate_hz != 0 && channels != 0; }
  /// Whether a block can be converted and mixed. The sizes below are meant for such a format.
  bool IsPlayable() const {
    return (channels == 1 || channels == 2) && rate_hz >= 100 &&
           BlockSamples() <= vozerididozirar::kAudioFrameMaxSamples;
  }

  int FrameBytes() const { return vozerididozirar::WrappingMul32(channels, 2); }
  int BlockFrames() const { return rate_hz / 100; }
  int BlockSamples() const { return BlockFrames() * channels; }
  int BlockBytes() const { return BlockSamples() * 2; }

  bool operator==(const PcmFormat&) const = default;
};

/// Makes `converter` when the formats first differ, and again whenever one of them changes from then on.
inline void FollowFormats(PcmFormat from, PcmFormat to, std::unique_ptr<CAudioConvert>& converter) {
  if (converter ? converter->IsFormatChanged(from.rate_hz, to.rate_hz, from.channels, to.channels) : from != to) {
    converter = std::make_unique<CAudioConvert>(from.rate_hz, to.rate_hz, from.channels, to.channels);
  }
}

}  // namespace varadid
