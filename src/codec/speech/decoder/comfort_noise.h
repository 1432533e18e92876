#pragma once

#include <cstdint>
#include <span>

#include "codec/speech/decoder/decoder_state.h"

namespace varadid::speech {

/// Learns the background from a good frame without speech, and adds noise like it to a concealed one.
void SpeechDec_Cng(SpeechDecState& state, const FrameParameters& frame, std::span<int16_t> signal);

void SpeechDec_CngReset(SpeechDecState& state);

}  // namespace varadid::speech
