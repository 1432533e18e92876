#pragma once

#include <cstdint>

#include "mixing/audio_convert.h"
#include "signal/audio_frame.h"

namespace varadid {

/// The rate and channel count of interleaved 16-bit PCM. Small enough for a lock-free std::atomic, so that a reader
/// never sees the rate of one format with the channels of another.
struct alignas(8) BlockFormat {
  int32_t rate_hz = 0;
  int32_t channels = 0;

  /// The sample frames in 10 ms.
  constexpr int32_t Frames() const { return rate_hz / 100; }
  /// Whether 10 ms of it can be converted, and held by an AudioFrame.
  constexpr bool FitsFrame() const {
    return (channels == 1 || channels == 2) && Frames() > 0 &&
           Frames() <= vozerididozirar::kAudioFrameMaxSamples / channels;
  }
  bool operator==(const BlockFormat&) const = default;
};

/// What the processing module works on: the microphone in stereo, the far end in mono.
inline constexpr int32_t kProcessingRateHz = 32000;
inline constexpr BlockFormat kNearEndFormat{kProcessingRateHz, 2};
inline constexpr BlockFormat kFarEndFormat{kProcessingRateHz, 1};

/// A view of one block, in a device's buffer or in an AudioFrame.
struct PcmBlock {
  const int16_t* samples;
  uint32_t bytes;
  BlockFormat format;
};

inline PcmBlock BlockOf(const vozerididozirar::AudioFrame& frame) {
  return {frame.samples, static_cast<uint32_t>(frame.SampleCount()) * 2, {frame.sampleRateHz, frame.channels}};
}

inline vozerididozirar::AudioFrame SilentFrame(BlockFormat format) {
  return {nullptr, format.Frames(), format.rate_hz, format.channels};
}

/// Writes 10 ms in the format `to`, or nothing when the converter does not serve one of the two formats.
inline void ConvertBlock(CAudioConvertHolder& converter, const PcmBlock& block, BlockFormat to, int16_t* output) {
  converter.Convert(block.samples, output, block.format.rate_hz, to.rate_hz, block.format.channels, to.channels);
}

inline vozerididozirar::AudioFrame ConvertToFrame(CAudioConvertHolder& converter, const PcmBlock& block,
                                                  BlockFormat to) {
  vozerididozirar::AudioFrame frame = SilentFrame(to);
  ConvertBlock(converter, block, to, frame.samples);
  return frame;
}

}  // namespace varadid
