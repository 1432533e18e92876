#pragma once

#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

int SpeechEnc_InitState(SpeechEncState& state);

/// Turns the settings into the encoder's parameters; the two sample rates and `useInbandFec` are already in the state.
/// Once it has succeeded for a packet, only a change of the input rate is followed until that packet ends.
int SpeechEnc_Control(SpeechEncState& state, int packet_ms, int32_t bit_rate, int loss_percent, int use_dtx,
                      int complexity);

}  // namespace varadid::speech
