#pragma once

#include <cstdint>

#include "core/streams/pcm_format.h"
#include "mixing/audio_convert.h"
#include "signal/audio_frame.h"

namespace varadid {

/// What the processing module works on: the microphone in stereo, the far end in mono.
inline constexpr int32_t kProcessingRateHz = 32000;
inline constexpr PcmFormat kNearEndFormat{kProcessingRateHz, 2};
inline constexpr PcmFormat kFarEndFormat{kProcessingRateHz, 1};

/// A view of one block, in a device's buffer or in an AudioFrame.
struct PcmBlock {
  const int16_t* samples;
  uint32_t bytes;
  PcmFormat format;
};

inline PcmBlock BlockOf(const vozerididozirar::AudioFrame& frame) {
  return {frame.samples, static_cast<uint32_t>(frame.SampleCount()) * 2, {frame.sampleRateHz, frame.channels}};
}

inline vozerididozirar::AudioFrame SilentFrame(PcmFormat format) {
  return {nullptr, format.BlockFrames(), format.rate_hz, format.channels};
}

/// Writes 10 ms in the format `to`, or nothing when the converter does not serve one of the two formats.
inline void ConvertBlock(CAudioConvertHolder& converter, const PcmBlock& block, PcmFormat to, int16_t* output) {
  converter.Convert(block.samples, output, block.format.rate_hz, to.rate_hz, block.format.channels, to.channels);
}

inline vozerididozirar::AudioFrame ConvertToFrame(CAudioConvertHolder& converter, const PcmBlock& block, PcmFormat to) {
  vozerididozirar::AudioFrame frame = SilentFrame(to);
  ConvertBlock(converter, block, to, frame.samples);
  return frame;
}

}  // namespace varadid
