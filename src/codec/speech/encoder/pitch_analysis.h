#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// The whitened input of the previous frame, the current one and the pitch look-ahead.
using PitchResidual = std::array<int16_t, (2 * kFrameMs + kPitchLookaheadMs) * kMaxRateKhz>;

/// Whitens the input, decides whether the frame is voiced and, if so, finds its lags.
void SpeechEnc_PitchSearch(SpeechEncState& state, SpeechEncFrame& frame, PitchResidual& residual,
                           const int16_t* frame_start);

}  // namespace varadid::speech
