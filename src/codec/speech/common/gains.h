#pragma once

#include <cstdint>

#include "codec/speech/common/frame.h"

/// The subframe gains on their logarithmic scale of about 1.3 dB a step. Each index is a step from the level before,
/// except the first of a frame that is not `conditional`: that is the level itself.
namespace varadid::speech {

inline constexpr int kGainLevels = 64;
inline constexpr int kMinGainStep = -4;
inline constexpr int kMaxGainStep = 40;
inline constexpr int kGainSteps = kMaxGainStep - kMinGainStep + 1;

/// Replaces the gains by what the decoder will make of the returned indices.
PerSubframe<int32_t> SpeechCodec_GainsQuant(PerSubframe<int32_t>& gains_q16, int32_t& level, bool conditional);

PerSubframe<int32_t> SpeechCodec_GainsDequant(const PerSubframe<int32_t>& indices, int32_t& level, bool conditional);

}  // namespace varadid::speech
