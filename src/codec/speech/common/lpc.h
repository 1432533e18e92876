#pragma once

#include <cstdint>

#include "codec/speech/common/frame.h"

/// Widening the resonances of a prediction filter, and testing its stability.
namespace varadid::speech {

/// Moves every pole towards the origin by the factor `chirp_q16`.
void SpeechCodec_BwExpander(LpcQ12& lpc, int order, int32_t chirp_q16);
void SpeechCodec_BwExpander32(WideLpc& lpc, int order, int32_t chirp_q16);

/// The chirp for the n-th attempt at taming a filter: each is bolder than the one before.
constexpr int32_t RetryChirpQ16(int attempt) { return (1 << 16) - (10 + attempt) * attempt; }

struct InversePredictionGain {
  bool unstable;
  int32_t gain_q30;  ///< Residual energy over signal energy; of an unstable filter, as far as the recursion got.
};

InversePredictionGain SpeechCodec_LpcInversePredGainCore(WideLpc lpc_q16, int order);
InversePredictionGain SpeechCodec_LpcInversePredGain(const LpcQ12& lpc_q12, int order);
InversePredictionGain SpeechCodec_LpcInversePredGainQ24(const WideLpc& lpc_q24, int order);

}  // namespace varadid::speech
