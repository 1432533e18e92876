#pragma once

#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// Fits five taps around each subframe's lag to the frame's whitened signal, which has a frame of history before it.
/// Sets `ltpTargetQ14`, `ltpWeightsQ18` and `ltpPredCodGainQ7`.
void SpeechEnc_LtpAnalysis(SpeechEncFrame& frame, const int16_t* residual, const PerSubframe<int32_t>& weights_q15,
                           int subframe_length);

/// Removes the quantised long-term prediction from `length` samples of subframe `k`, and scales them.
void SpeechEnc_LtpResidual(int16_t* out, const int16_t* x, const FrameParameters& frame, int k, int32_t scale_q16,
                           int length);

}  // namespace varadid::speech
