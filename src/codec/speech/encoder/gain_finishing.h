#pragma once

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// Fits the gains to how well the frame is predicted and quantises them; then sets the quantiser's offset and its
/// trade between rate and distortion.
void SpeechEnc_FinishGains(SpeechEncState& state, SpeechEncFrame& frame);

}  // namespace varadid::speech
