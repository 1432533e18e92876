#pragma once

#include <cstdint>

#include "codec/speech/decoder/decoder_state.h"

namespace varadid::speech {

/// Turns a frame's pulses into samples: dither, long-term synthesis, short-term synthesis, gain.
void SpeechDec_DecodeCore(SpeechDecState& state, const SpeechDecFrame& frame, int16_t* out);

/// Runs up to a subframe of residual through the all-pole filter, in place.
void SpeechDec_ShortTermSynthesis(std::span<int32_t> signal_q10, SynthesisState& state_q14, const LpcQ12& lpc_q12,
                                  int order);

}  // namespace varadid::speech
