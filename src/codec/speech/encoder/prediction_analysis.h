#pragma once

#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// Finds and quantises the frame's long-term and short-term predictors, and measures what they leave over. Each
/// subframe counts by the inverse of its gain, as its noise will. `residual` is the frame's whitened signal.
void SpeechEnc_PredictionAnalysis(SpeechEncState& state, SpeechEncFrame& frame, const int16_t* residual);

}  // namespace varadid::speech
