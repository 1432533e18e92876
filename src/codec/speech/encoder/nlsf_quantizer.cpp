/*
 * Quantises a frame's NLSFs with a multi-stage codebook, following several partial paths at once.
 * `SpeechEnc_NlsfQuantize` sets up the error weights and prices, and `SpeechEnc_NlsfTreeSearch`
 * runs `SearchStage` once per stage, each stage extending the survivors of the one before.
 * Survivors are kept in order of cost, which both the pruning and the final choice rely on. When
 * there is a previous spectrum, the final choice also weighs the distance from it. The chosen path
 * is then decoded to set the prediction filters.
 */
#include "codec/speech/encoder/nlsf_quantizer.h"

#include <algorithm>

#include "codec/speech/common/vectors.h"
#include "codec/speech/tables/codebooks.h"

namespace varadid::speech {
namespace {

/// A first stage has one input and up to 128 vectors, a later one up to 16 of each.
constexpr int kMaxCandidates = 16 * kMaxNlsfSurvivors;

using ShortNlsfs = std::array<int16_t, kMaxLpcOrder>;

// A path through the stages so far, with what its vectors leave of the target. The rate adds up
// from stage to stage; the cost is worked out anew from the whole residual and the whole rate.
struct Survivor {
  ShortNlsfs residual_q15;
  int32_t rate_q5;
  int32_t cost_q20;
  NlsfPath path;
};

struct Survivors {
  std::span<const Survivor> all() const { return std::span(list).first(count); }

  // Entries from `count` on are stale or unset.
  std::array<Survivor, kMaxNlsfSurvivors> list;
  int count;
};

ShortNlsfs Shorten(const Nlsfs& nlsf_q15) {
  ShortNlsfs shortened;
  std::ranges::transform(nlsf_q15, shortened.begin(), Wrap16<int32_t>);
  return shortened;
}

/// In Q20.
int32_t SpeechEnc_NlsfWeightedError(const int16_t* a_q15, const int16_t* b_q15, const NlsfWeightsQ6& weights_q6,
                                    int order) {
  int32_t error_q20 = 0;
  for (int i = 0; i < order; ++i) {
    const int32_t difference = a_q15[i] - b_q15[i];
    // The square of a Q15 difference is Q30, and a Q6 weight with a shift by 16 makes it Q20. A
    // difference of 256 with weight 64 (1.0) gives 64.
    error_q20 = mlawb(error_q20, mulbb(difference, difference), weights_q6[i]);
  }
  return error_q20;
}

/// The cost of every vector of the stage after every survivor.
void SpeechEnc_NlsfStageCost(int32_t* costs_q20, const NlsfStage& stage, const Survivors& survivors,
                             const NlsfSearch& search, int order) {
  for (const Survivor& survivor : survivors.all()) {
    for (int i = 0; i < stage.size; ++i) {
      const int32_t error_q20 = SpeechEnc_NlsfWeightedError(survivor.residual_q15.data(), &stage.vectorsQ15[i * order],
                                                            search.weights_q6, order);
      *costs_q20++ = mlabb(error_q20, survivor.rate_q5 + stage.ratesQ5[i], search.mu_q15);
    }
  }
}

/// How many of the sorted costs are close enough to the best to be worth following.
int Prune(std::span<const int32_t> costs_q20, int survivors) {
  int count = Wrap32(costs_q20.size());
  // Costs this large would overflow the product below, so nothing is pruned.
  if (costs_q20[0] >= kInt32Max / kMaxNlsfSurvivors) return count;
  // The best cost plus a tenth of it for each survivor allowed: with 16 survivors and a best cost
  // of 1000 the limit is 2600. About half of the allowed paths stay even beyond it, if there are
  // that many.
  const int32_t threshold_q20 = mlawb(costs_q20[0], WrappingMul32(survivors, costs_q20[0]), 6554);
  while (count > std::max(survivors / 2, 1) && costs_q20[count - 1] > threshold_q20) --count;
  return count;
}

void SearchStage(const NlsfCodebook& codebook, size_t stage_index, const NlsfSearch& search, const Survivors& before,
                 Survivors& after) {
  const NlsfStage& stage = codebook.stages[stage_index];
  const int candidates = before.count * stage.size;
  const int kept = std::min(search.survivors, candidates);
  std::array<int32_t, kMaxCandidates> costs_q20;
  std::array<int32_t, kMaxNlsfSurvivors> positions;
  SpeechEnc_NlsfStageCost(costs_q20.data(), stage, before, search, codebook.order);
  // Afterwards the first `kept` costs are in rising order and `positions` tells where each came
  // from.
  SpeechEnc_TopKIncreasing(std::span(costs_q20).first(candidates), positions.data(), kept);

  after.count = Prune(std::span(costs_q20).first(kept), search.survivors);
  for (int n = 0; n < after.count; ++n) {
    // With 8 vectors in the stage, position 19 is vector 3 after survivor 2.
    const int index = positions[n] % stage.size;
    const int16_t* const vector_q15 = &stage.vectorsQ15[index * codebook.order];
    // Several new paths may grow from the same old one, so `before` and `after` must be different
    // objects.
    Survivor& survivor = after.list[n] = before.list[positions[n] / stage.size];
    for (int i = 0; i < codebook.order; ++i) {
      survivor.residual_q15[i] = Wrap16(survivor.residual_q15[i] - vector_q15[i]);
    }
    survivor.rate_q5 += stage.ratesQ5[index];
    survivor.cost_q20 = costs_q20[n];
    survivor.path[stage_index] = index;
  }
}

const Survivor& Steadiest(const NlsfCodebook& codebook, const Survivors& survivors, const NlsfSearch& search) {
  const ShortNlsfs previous_q15 = Shorten(*search.previous_q15);
  // The cheapest path is the fallback if every total saturates, and since ties do not replace it,
  // the earlier path wins them.
  const Survivor* best = &survivors.list[0];
  int32_t best_cost_q20 = kInt32Max;
  for (const Survivor& survivor : survivors.all()) {
    const ShortNlsfs decoded_q15 = Shorten(SpeechCodec_NlsfMsvqDecode(codebook, survivor.path));
    const int32_t change_q20 =
        SpeechEnc_NlsfWeightedError(decoded_q15.data(), previous_q15.data(), search.weights_q6, codebook.order);
    const int32_t cost_q20 = addPosSat32(survivor.cost_q20, mulwb(change_q20, search.fluctuation_weight_q16));
    if (cost_q20 >= best_cost_q20) continue;
    best = &survivor;
    best_cost_q20 = cost_q20;
  }
  return *best;
}

/// With interpolation an error also reaches the first half of the frame, scaled by the factor.
NlsfWeightsQ6 FrameWeights(const SpeechEncState& state, const SpeechEncFrame& frame) {
  NlsfWeightsQ6 weights_q6 = SpeechEnc_NlsfWeights(frame.nlsfTargetQ15, state.lpcOrder);
  if (!frame.interpolated()) return weights_q6;

  const NlsfWeightsQ6 first_half_q6 = SpeechEnc_NlsfWeights(
      SpeechEnc_InterpolateNlsf(state.prediction.prevNlsfQ15, frame.nlsfTargetQ15, frame.nlsfInterpQ2), state.lpcOrder);
  // The square of a Q2 factor is Q4, and the shift by 11 makes it Q15: a factor of 2 (one half)
  // gives 8192, or 0.25. As the multiply-add below shifts by 16, both terms are halved, which
  // gives the mean of the two influences.
  const int32_t share_q15 = (frame.nlsfInterpQ2 * frame.nlsfInterpQ2) << 11;
  for (int i = 0; i < state.lpcOrder; ++i) {
    weights_q6[i] = Wrap16(mlawb(weights_q6[i] >> 1, first_half_q6[i], share_q15));
  }
  return weights_q6;
}

}  // namespace

NlsfWeightsQ6 SpeechEnc_NlsfWeights(const Nlsfs& nlsf_q15, int order) {
  // The inverse of a Q15 gap in Q6: a gap of 3277 (0.1) gives 639, close to 10. 0 and 1.0 serve as
  // neighbours of the outermost values, and the minimum of 3 covers equal or misordered ones.
  const auto inverse_gap_q6 = [&](int i) {
    return (1 << 21) / std::max((i < order ? nlsf_q15[i] : kOneQ15) - (i > 0 ? nlsf_q15[i - 1] : 0), 3);
  };
  NlsfWeightsQ6 weights_q6{};
  int32_t below_q6 = inverse_gap_q6(0);
  for (int i = 0; i < order; ++i) {
    const int32_t above_q6 = inverse_gap_q6(i + 1);
    // Two narrow gaps can add up to far more than 16 bits hold, hence the saturation.
    weights_q6[i] = sat16(below_q6 + above_q6);
    below_q6 = above_q6;
  }
  return weights_q6;
}

NlsfPath SpeechEnc_NlsfTreeSearch(const NlsfCodebook& codebook, const Nlsfs& target_q15, const NlsfSearch& search) {
  // The two generations swap roles at each stage, so after the last one the result lies at the
  // parity of the number of stages.
  std::array<Survivors, 2> generations;
  generations[0].list[0] = {Shorten(target_q15), 0, 0, {}};
  generations[0].count = 1;
  const size_t stages = codebook.stages.size();
  for (size_t stage = 0; stage < stages; ++stage) {
    SearchStage(codebook, stage, search, generations[stage % 2], generations[(stage + 1) % 2]);
  }
  const Survivors& last = generations[stages % 2];
  return (search.previous_q15 ? Steadiest(codebook, last, search) : last.list[0]).path;
}

Nlsfs SpeechEnc_NlsfQuantize(const SpeechEncState& state, SpeechEncFrame& frame) {
  // Fluctuation costs less during speech: from 0.1 down to 0.05 when voiced, and from 0.2 to as little as 0 when not.
  const int32_t activity_q8 = state.speechActivityQ8;
  // The target and the interpolation factor must already be in the frame. After a reset there is
  // no earlier spectrum to stay close to, so the fluctuation term is left out.
  const NlsfSearch search = {
      .weights_q6 = FrameWeights(state, frame),
      .mu_q15 = NlsfBitPriceQ15(frame.signalType, activity_q8),
      .survivors = state.nlsfSurvivors,
      .previous_q15 = state.firstFrameAfterReset ? nullptr : &state.prediction.prevNlsfQ15,
      .fluctuation_weight_q16 =
          frame.voiced() ? mlawb(6554, -838848, activity_q8) : mlawb(13107, -1677696, activity_q8 + frame.sparsenessQ8),
  };
  const NlsfCodebook& codebook = NlsfCodebookFor(state.lpcOrder, frame.signalType);
  frame.nlsfIndices = SpeechEnc_NlsfTreeSearch(codebook, frame.nlsfTargetQ15, search);
  const Nlsfs quantized_q15 = SpeechCodec_NlsfMsvqDecode(codebook, frame.nlsfIndices);
  // The filters come from the decoded values, not the target, so that they match the decoder's.
  // This needs the NLSFs of the previous frame, which are not updated here.
  SetPredictionFilters(frame, state.prediction.prevNlsfQ15, quantized_q15, state.lpcOrder);
  return quantized_q15;
}

}  // namespace varadid::speech
