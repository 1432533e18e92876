#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "codec/speech/common/prediction.h"
#include "codec/speech/encoder/encoder_state.h"

/// What the two forms of the noise-shaping quantiser share.
namespace varadid::speech {

/// The constants of a subframe's inner loop, gathered so that they can stay in registers.
struct SubframeSetup {
  int length;
  int start;  ///< Within the frame.
  int lpc_order;
  int shaping_order;
  bool voiced;
  int lag;  ///< Of the harmonic shaping, which an unvoiced frame carries on; 0 for none.
  LpcQ12 lpc_q12;
  LtpTapsQ14 ltp_q14;
  ShapingFilterQ13 shaping_q13;
  int32_t harmonic_gain_q14;
  int32_t tilt_q14;
  int32_t low_shape_q14;
  int32_t gain_q16;
  int32_t offset_q10;
  int32_t lambda_q10;
  GainStep gain;
  std::array<int32_t, kMaxSubframeLength> target_q10;
};

/// The long-term residual of the previous frame and the current one.
using LtpHistoryQ16 = std::array<int32_t, 2 * kMaxFrameLength>;

/// Sets a subframe up, and brings its input and the long-term buffers to its gain. The caller rescales the rest.
SubframeSetup SpeechEnc_RescaleQuantizerState(const SpeechEncState& state, const SpeechEncFrame& frame, int k,
                                              const int16_t* weighted, SpeechNsqState& nsq, LtpHistoryQ16& history_q16);

/// Makes the frame just quantised the previous one.
void EndQuantizerFrame(const SpeechEncState& state, const SpeechEncFrame& frame, SpeechNsqState& nsq);

/// The terms that reach back a pitch lag, to samples that are decided on every path.
struct LongTerms {
  LongTerms(const SubframeSetup& setup, const int32_t* history_q16, const int32_t* shape_q10) {
    const int32_t prediction_q14 = setup.voiced ? PredictLongTerm(history_q16, setup.lag, setup.ltp_q14) : 0;
    int32_t shaping_q10 = 0;
    if (setup.lag > 0) {
      const int32_t* const lagged_q10 = shape_q10 - setup.lag;
      shaping_q10 = mlawb(mulwb(WrappingAdd32(lagged_q10[-1], lagged_q10[1]), setup.harmonic_gain_q14 >> 2),
                          lagged_q10[0], setup.harmonic_gain_q14 >> 1);
    }
    prediction_q10 = rshr(prediction_q14, 4);
    feedback_q10 = WrappingSub32(prediction_q14, shaping_q10 << 6) >> 4;
  }

  int32_t prediction_q10;
  int32_t feedback_q10;  ///< The prediction less the harmonic shaping.
};

/// One sample on one path once its pulse is chosen.
struct Reconstruction {
  int32_t residual_q10;  ///< Before the short-term synthesis.
  int32_t xq_q10;
  int32_t lf_ar_q12;
  int32_t shape_q10;
};

/// The terms that depend on a path's latest samples.
struct ShortTerms {
  ShortTerms() = default;
  ShortTerms(const SubframeSetup& setup, int32_t lpc_prediction_q10, int32_t ar_shaping_q11, int32_t lf_ar_q12,
             int32_t previous_shape_q10)
      : prediction_q10(lpc_prediction_q10),
        ar_q10(mlawb(ar_shaping_q11 >> 1, lf_ar_q12, setup.tilt_q14)),
        low_q10(mlawt(mulwb(previous_shape_q10, setup.low_shape_q14) << 2, lf_ar_q12, setup.low_shape_q14)) {}

  /// What the pulse should be, limited to what 8 bits can hold.
  int32_t WantedQ10(const SubframeSetup& setup, int i, LongTerms long_terms, int32_t seed) const {
    constexpr int32_t kLimitQ10 = 64 << 10;
    const int32_t miss_q10 = WrappingSub32(WrappingAdd32(setup.target_q10[i], ar_q10, low_q10),
                                           WrappingAdd32(long_terms.feedback_q10, prediction_q10));
    return std::clamp(WrappingSub32(ApplyDither(miss_q10, seed), setup.offset_q10), -kLimitQ10, kLimitQ10);
  }

  Reconstruction Reconstruct(const SubframeSetup& setup, int32_t pulse, LongTerms long_terms, int32_t seed) const {
    const int32_t residual_q10 = ApplyDither((pulse << 10) + setup.offset_q10, seed) + long_terms.prediction_q10;
    const int32_t xq_q10 = WrappingAdd32(residual_q10, prediction_q10);
    const int32_t whitened_q10 = WrappingSub32(xq_q10, ar_q10);
    return {residual_q10, xq_q10, whitened_q10 << 2, WrappingSub32(whitened_q10, low_q10)};
  }

  int32_t prediction_q10;
  int32_t ar_q10;
  int32_t low_q10;
};

}  // namespace varadid::speech
