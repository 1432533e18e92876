#pragma once

#include <cstdint>

#include "codec/speech/common/frame.h"

namespace varadid::speech {

struct LpcFit {
  WideLpc lpc_q16;
  int32_t residual_energy;
  int residual_q;  ///< The format of the energy; may be negative.
};

/// Burg's method over several blocks that follow each other in `x` but do not continue one another. It works on
/// correlations, which it corrects at the blocks' ends for each order, and not on the error signals themselves.
LpcFit SpeechEnc_BurgAnalysis(const int16_t* x, int block_length, int blocks, int32_t white_noise_q32, int order);

}  // namespace varadid::speech
