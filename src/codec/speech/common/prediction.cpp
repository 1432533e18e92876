/*
 * Keeps the long-term history on the scale of the current subframe's gain. StepGain comes first,
 * as PrepareLongTermHistory needs the inverse gain and the adjustment that it returns.
 */
#include "codec/speech/common/prediction.h"

#include <algorithm>
#include <utility>

#include "codec/speech/common/filters.h"
#include "codec/speech/common/vectors.h"

namespace varadid::speech {

GainStep StepGain(int32_t gain_q16, int32_t& previous_inverse_gain_q16) {
  // The floor of 1 avoids dividing by zero. A gain of 2.0 would give 32768 and is held at 32767,
  // which also lets scale_q32 below fit 32 bits.
  const int32_t inverse_q16 = std::min<int32_t>(SpeechEnc_InverseVarQ(std::max(gain_q16, 1), 32), kInt16Max);
  const int32_t previous_q16 = std::exchange(previous_inverse_gain_q16, inverse_q16);
  return {inverse_q16, inverse_q16 == previous_q16 ? kOneQ16 : SpeechEnc_DivideVarQ(inverse_q16, previous_q16, 16)};
}

void PrepareLongTermHistory(const FrameParameters& frame, int subframe, int order, GainStep gain,
                            const int16_t* output_position, int32_t* position_q16) {
  // The oldest tap reads kLtpHalfSpan samples beyond the lag. With `order` added, this must fit
  // the residual buffer.
  const int reach = frame.pitchLags[subframe] + kLtpHalfSpan;
  const std::span<int32_t> history_q16(position_q16 - reach, position_q16);
  if (!frame.RewhitensAt(subframe)) {
    if (gain.adjustment_q16 != kOneQ16) ScaleInPlace(history_q16, gain.adjustment_q16);
    return;
  }

  // The first `order` samples only fill the filter.
  std::array<int16_t, kMaxFrameLength> residual;
  SpeechEnc_MaFilter(output_position - reach - order, frame.predCoefQ12[subframe / 2], residual.data(), reach + order,
                     order);
  // Q18 times Q14 gives Q32, and mulwb takes off 16 bits to leave Q16.
  const int32_t scale_q32 = (gain.inverse_gain_q16 << 2) * (subframe == 0 ? frame.ltpScaleQ14 : kOneQ14);
  for (int i = 0; i < reach; ++i) history_q16[i] = mulwb(scale_q32, residual[order + i]);
}

}  // namespace varadid::speech
