#pragma once

#include <cstdint>
#include <span>

#include "codec/speech/decoder/decoder_state.h"

/// A lost frame is made up from the last good one: its pitch goes on and fades, mixed with noise that is drawn from
/// its excitation, through its prediction filter.
namespace varadid::speech {

/// Fills `signal` when the frame is `lost`, and else learns from the frame.
void SpeechDec_Plc(SpeechDecState& state, FrameParameters& frame, std::span<int16_t> signal, bool lost);

void SpeechDec_PlcReset(SpeechDecState& state);

/// Fades the first good frame after a loss in from the level that concealment had sunk to.
void SpeechDec_PlcGlueFrames(SpeechDecState& state, std::span<int16_t> signal);

}  // namespace varadid::speech
