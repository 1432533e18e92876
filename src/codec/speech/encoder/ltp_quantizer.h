#pragma once

#include <cstdint>
#include <span>

#include "codec/speech/encoder/encoder_state.h"
#include "codec/speech/tables/codebooks.h"

namespace varadid::speech {

struct VectorChoice {
  int32_t index;
  int32_t cost_q14;  ///< The weighted error plus `mu` times the rate.
};

VectorChoice SpeechEnc_LtpVectorSearch(const LtpTapsQ14& target_q14, const TapMatrix& weights_q18,
                                       const LtpCodebook& codebook, int32_t mu_q8);

/// Picks the codebook and its four vectors that are cheapest for the frame's `ltpTargetQ14`. With `low_complexity` the
/// first codebook that is good enough is taken.
void SpeechEnc_LtpQuantize(SpeechEncFrame& frame, std::span<const LtpCodebook> codebooks, int32_t mu_q8,
                           bool low_complexity);

/// Weakens the prediction across the start of a packet where a loss before it would do much harm.
void SpeechEnc_LtpScaleSelect(SpeechEncState& state, SpeechEncFrame& frame);

}  // namespace varadid::speech
