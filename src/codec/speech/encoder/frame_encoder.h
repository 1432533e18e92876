#pragma once

#include <cstdint>
#include <span>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// Codes one frame of `input` at the internal rate and leaves in `frame` what was decided about it. When it is the
/// last of its packet, the packet goes to `out` and `out_bytes` is its length; otherwise that is 0. A packet that does
/// not fit, or that overflows the range coder, is dropped and reported.
int SpeechEnc_EncodeFrame(SpeechEncState& state, const int16_t* input, SpeechEncFrame& frame, std::span<uint8_t> out,
                          int& out_bytes);

}  // namespace varadid::speech
