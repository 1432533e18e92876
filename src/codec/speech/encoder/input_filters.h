#pragma once

#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

inline constexpr int kNarrowingFrames = 128;
inline constexpr int kWideningFrames = 256;

/// Filters a frame with a high-pass whose cut-off, 80 to 150 Hz, follows the talker's lowest pitch.
void SpeechEnc_AdaptiveHighpass(SpeechEncState& state, SpeechEncFrame& frame, int16_t* out, const int16_t* in);

/// Filters a frame and moves the transition on; copies the frame while none runs.
void SpeechEnc_TransitionLowpass(BandwidthTransition& transition, int16_t* out, const int16_t* in, int length);

}  // namespace varadid::speech
