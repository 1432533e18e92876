#pragma once

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

constexpr int TypeOffsetSymbol(const FrameParameters& frame) { return 2 * frame.signalType + frame.quantOffsetType; }

/// Writes all of a frame but its termination, in the order in which SpeechDec_DecodeParameters reads it.
void SpeechEnc_WriteFrameParameters(const SpeechEncState& state, const SpeechEncFrame& frame, SpeechRangeCoder& coder);

}  // namespace varadid::speech
