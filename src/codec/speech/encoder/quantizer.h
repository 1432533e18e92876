#pragma once

#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

/// The noise-shaping quantiser turns the prefiltered signal into `frame.pulses`. It runs the decoder's synthesis as it
/// goes and feeds the result back through the shaping filters; `nsq.xq` then starts with what the decoder will make.
namespace varadid::speech {

/// Decides each sample at once, with a dead zone.
void SpeechEnc_QuantizeFrame(const SpeechEncState& state, SpeechEncFrame& frame, SpeechNsqState& nsq,
                             const int16_t* weighted);

/// Follows several paths and decides each sample up to 32 samples late. Each path dithers with a seed of its own; the
/// winner's goes into the frame.
void SpeechEnc_QuantizeFrameDelayed(const SpeechEncState& state, SpeechEncFrame& frame, SpeechNsqState& nsq,
                                    const int16_t* weighted);

}  // namespace varadid::speech
