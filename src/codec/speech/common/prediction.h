#pragma once

#include <cstdint>

#include "codec/speech/common/arithmetic.h"
#include "codec/speech/common/frame.h"

/// The steps of the synthesis. The encoder's quantiser takes the very same ones, which is what keeps it in step with
/// the decoder. The filter states hold the signal divided by the gain of the current subframe.
namespace varadid::speech {

/// The short-term prediction (Q10) of the sample that follows `newest_q14`.
inline int32_t PredictShortTerm(const int32_t* newest_q14, const LpcQ12& lpc_q12, int order) {
  // The oldest taps go first: the newest sample is the one that the processor is still waiting for.
  int32_t sum_q10 = 0;
  if (order == kMaxLpcOrder) {
    for (int k = kMaxLpcOrder - 1; k >= kNarrowbandLpcOrder; --k) sum_q10 = mlawb(sum_q10, newest_q14[-k], lpc_q12[k]);
  }
  for (int k = kNarrowbandLpcOrder - 1; k >= 0; --k) sum_q10 = mlawb(sum_q10, newest_q14[-k], lpc_q12[k]);
  return sum_q10;
}

/// The long-term prediction (Q14) of the residual at `position_q16` from the residual about one lag earlier.
inline int32_t PredictLongTerm(const int32_t* position_q16, int lag, const LtpTapsQ14& taps_q14) {
  int32_t sum_q14 = 0;
  for (int k = 0; k < kLtpTaps; ++k) sum_q14 = mlawb(sum_q14, position_q16[kLtpHalfSpan - lag - k], taps_q14[k]);
  return sum_q14;
}

/// Negates `value` when the dither generator is negative.
constexpr int32_t ApplyDither(int32_t value, int32_t seed) {
  const int32_t mask = seed >> 31;
  return WrappingSub32(value ^ mask, mask);
}

constexpr int16_t ToOutputSample(int32_t value_q10, int32_t gain_q16) {
  return sat16(rshr(mulww(value_q10, gain_q16), 10));
}

struct GainStep {
  int32_t inverse_gain_q16;
  int32_t adjustment_q16;  ///< Carries a filter state over from the previous gain.
};

/// Moves on to the gain of the next subframe.
GainStep StepGain(int32_t gain_q16, int32_t& previous_inverse_gain_q16);

/// Whether the long-term history for this lag can be derived from one frame of output.
constexpr bool LagFitsHistory(const FrameGeometry& geometry, int lag) {
  return lag + kLtpHalfSpan + geometry.lpcOrder <= geometry.frameLength;
}

/// Makes the residual before `position_q16` fit for predicting a voiced subframe: derives it from the output before
/// `output_position` where the frame re-whitens, and else rescales it.
void PrepareLongTermHistory(const FrameParameters& frame, int subframe, int order, GainStep gain,
                            const int16_t* output_position, int32_t* position_q16);

}  // namespace varadid::speech
