#pragma once

#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// Decides how large the frame's quantisation noise may be (the gains) and where it is to lie: under the formants,
/// under the pitch harmonics, and away from the lowest frequencies. `residual` is the frame's whitened signal.
void SpeechEnc_ShapingAnalysis(SpeechEncState& state, SpeechEncFrame& frame, const int16_t* residual,
                               const int16_t* frame_start);

}  // namespace varadid::speech
