#pragma once

#include <cstdint>

#include "codec/speech/decoder/decoder_state.h"

namespace varadid::speech {

int SpeechDec_InitState(SpeechDecState& state);

/// Starts the synthesis afresh when the rate changes.
void SpeechDec_SetRate(SpeechDecState& state, int rate_khz);

/// Decodes or conceals one frame, `state.frameLength` samples at the internal rate. A frame that cannot be decoded is
/// concealed, uses up its packet and gives kSpeechPayloadTooLarge or kSpeechPayloadCorrupt.
int SpeechDec_DecodeFrame(SpeechDecState& state, int16_t* out, const uint8_t* in, int in_bytes, bool lost,
                          int& bytes_used);

/// Reads the next frame; a failure is left in the range coder. Without `full_decoding` the prediction filters are not
/// worked out.
void SpeechDec_DecodeParameters(SpeechDecState& state, SpeechDecFrame& frame, bool full_decoding);

}  // namespace varadid::speech
