#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/speech/common/frame.h"
#include "codec/speech/common/range_coder.h"
#include "signal/constexpr_math.h"

/// Normalised line spectral frequencies (NLSFs): the form in which a prediction filter is quantised and interpolated.
namespace varadid::speech {

inline constexpr int kMaxNlsfStages = 10;
inline constexpr int kCosineSteps = 128;

/// 2 cos(pi k / 128) in Q12.
inline constexpr auto kCosineQ12 = [] {
  namespace math = vozerididozirar::constexpr_math;
  std::array<int32_t, kCosineSteps + 1> table{};
  for (int k = 0; k <= kCosineSteps; ++k) {
    table[k] = 2 * static_cast<int32_t>(math::Round(4096 * math::CosTurns(0.5 * k / kCosineSteps)));
  }
  return table;
}();

struct NlsfStage {
  int size;
  const int16_t* vectorsQ15;  ///< `size` vectors of the codebook's order.
  const int16_t* ratesQ5;     ///< The bits that each costs.
};

/// A multi-stage vector quantiser: a set of NLSFs is the sum of one vector from each stage.
struct NlsfCodebook {
  int order;
  std::span<const NlsfStage> stages;
  std::span<const SymbolModel> models;  ///< Of each stage's index.
  const int32_t* minSpacingsQ15;        ///< The order + 1 gaps, from 0 to the first NLSF up to the last NLSF to 1.
};

using NlsfPath = std::array<int32_t, kMaxNlsfStages>;  ///< One index for each stage.

/// The stabilised sum of the path's vectors.
Nlsfs SpeechCodec_NlsfMsvqDecode(const NlsfCodebook& codebook, const NlsfPath& path);

/// Moves the NLSFs as little as it can so that they rise with at least the given gaps.
void SpeechCodec_NlsfStabilize(std::span<int32_t> nlsf_q15, const int32_t* min_spacings_q15);

/// The point `factor_q2` of the way from one set to the other.
Nlsfs SpeechEnc_InterpolateNlsf(const Nlsfs& from_q15, const Nlsfs& to_q15, int factor_q2);

LpcQ12 SpeechCodec_Nlsf2A(const Nlsfs& nlsf_q15, int order);

/// Also widens the filter until it is stable in spite of the rounding.
LpcQ12 SpeechCodec_Nlsf2AStable(const Nlsfs& nlsf_q15, int order);

/// Sets the prediction filters of both halves of a frame whose interpolation factor is known.
void SetPredictionFilters(FrameParameters& frame, const Nlsfs& previous_q15, const Nlsfs& current_q15, int order);

}  // namespace varadid::speech
