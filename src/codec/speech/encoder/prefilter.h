#pragma once

#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// Whitens a frame with the shaping filters. The quantiser's feedback colours it again, and its noise with it.
void SpeechEnc_Prefilter(SpeechEncState& state, const SpeechEncFrame& frame, int16_t* weighted,
                         const int16_t* frame_start);

}  // namespace varadid::speech
