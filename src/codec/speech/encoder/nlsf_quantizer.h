#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/speech/common/nlsf.h"
#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

inline constexpr int kMaxNlsfSurvivors = 16;

using NlsfWeightsQ6 = std::array<int16_t, kMaxLpcOrder>;  ///< 0 beyond the order.

/// An error counts most where NLSFs lie close together: that is a formant.
NlsfWeightsQ6 SpeechEnc_NlsfWeights(const Nlsfs& nlsf_q15, int order);

/// Falls as the activity rises: to 0.001, from 0.002 for a voiced frame and from 0.005 for an unvoiced one.
constexpr int32_t NlsfBitPriceQ15(SignalType type, int32_t activity_q8) {
  return std::max(type == kVoiced ? mlawb(66, -8388, activity_q8) : mlawb(164, -33554, activity_q8), 1);
}

struct NlsfSearch {
  NlsfWeightsQ6 weights_q6;
  int32_t mu_q15;  ///< The price of a bit, in weighted error.
  int survivors;   ///< How many paths are followed from stage to stage.

  /// When set, a path also pays `fluctuation_weight_q16` for its distance from this, which calms a steady spectrum.
  const Nlsfs* previous_q15;
  int32_t fluctuation_weight_q16;
};

NlsfPath SpeechEnc_NlsfTreeSearch(const NlsfCodebook& codebook, const Nlsfs& target_q15, const NlsfSearch& search);

/// Quantises the frame's `nlsfTargetQ15`, sets its prediction filters and returns the NLSFs that the decoder will get.
Nlsfs SpeechEnc_NlsfQuantize(const SpeechEncState& state, SpeechEncFrame& frame);

}  // namespace varadid::speech
