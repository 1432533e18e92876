#pragma once

#include <cstdint>
#include <span>

#include "codec/speech/common/filters.h"

/// The speech encoder's adaptive high-pass and its bandwidth transition filter, step by step in wide integers. It
/// trusts one routine of the code under test: `SpeechCodec_BiquadAlt`, the biquad that runs both filters.
namespace reference {

struct SpeechHighpassState {
  int64_t smooth1Q15 = 200844;  // log2 of 70 Hz
  int64_t smooth2Q15 = 200844;
  varadid::speech::FilterState filter{};
};

/// What the frame encoder knows of the frame before and of this frame's input.
struct SpeechHighpassFrame {
  int rateKhz;
  int previousLag;
  bool previousVoiced;
  int64_t qualityQ15;
  int64_t activityQ8;
};

struct SpeechTransitionState {
  int64_t frame = 0;  ///< 0 while no transition runs.
  bool widening = false;
  varadid::speech::FilterState filter{};
};

/// Filters one frame with the low-pass of the transition's current step, or copies it while none runs.
void SpeechTransitionLowpass(SpeechTransitionState& state, std::span<const int16_t> in, std::span<int16_t> out);

/// Filters one frame; returns the cut-off in Hz.
int64_t SpeechAdaptiveHighpass(SpeechHighpassState& state, const SpeechHighpassFrame& frame,
                               std::span<const int16_t> in, std::span<int16_t> out);

}  // namespace reference
