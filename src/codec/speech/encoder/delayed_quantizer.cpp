/*
 * Quantizes a frame by following several candidate paths at once and fixing each sample only some
 * samples later, when its effect on the following ones is known. For every sample each path offers
 * its two best levels, the cheapest path fixes the oldest pending sample, and the worst path may
 * give way to another's second choice. Paths keep their own short-term, shaping and dither states,
 * while the long-term histories hold decided samples and are shared. At the end the cheapest path
 * settles what is left, and its states carry over to the next frame.
 */
#include <algorithm>
#include <span>
#include <utility>

#include "codec/speech/common/vectors.h"
#include "codec/speech/encoder/quantizer.h"
#include "codec/speech/encoder/quantizer_loop.h"

namespace varadid::speech {
namespace {

constexpr int kMaxPaths = 4;

/// Puts a path that contradicts a decided sample so far behind that it is replaced.
constexpr int32_t kDisqualifiedQ10 = kInt32Max >> 4;

/// A sample that is not decided yet.
struct Pending {
  int32_t randState;  ///< The dither generator after it, which stands for all the pulses so far.
  int32_t pulse;
  int32_t xqQ10;
  int32_t predQ16;  ///< What the long-term prediction will draw on.
  int32_t shapeQ10;
};

// One candidate history of the frame, with the filter states that result from its pulses.
struct Path {
  /// Copies what the subframe's samples from `i` on depend on.
  void TakeOver(const Path& other, int i) {
    // `lfArQ12` and `rdQ10` are left out because `Advance` sets both from the branch that is
    // copied along. The seed and the shaping state are already those that `Branch` has moved on to
    // this sample.
    pending = other.pending;
    ar2StateQ14 = other.ar2StateQ14;
    std::copy_n(&other.lpcStateQ14[i], kMaxLpcOrder, &lpcStateQ14[i]);
    seed = other.seed;
    seedInit = other.seedInit;
  }

  std::array<Pending, kMaxDecisionDelay> pending;  ///< A ring, by the position in the frame.
  std::array<int32_t, kMaxShapingOrder> ar2StateQ14;
  std::array<int32_t, kMaxLpcOrder + kMaxSubframeLength> lpcStateQ14;
  int32_t lfArQ12;
  int32_t seed;
  int32_t seedInit;
  int32_t rdQ10;  ///< Squared error plus the price of the pulses.
};

// `NearestLevels` fills in the cost of the sample alone; `Branch` then adds that of the path.
struct Choice {
  int32_t pulse;
  int32_t cost_q10;
};

/// The two levels around the wanted value, the cheaper one first.
std::array<Choice, 2> NearestLevels(int32_t wanted_q10, int32_t offset_q10, int32_t lambda_q10) {
  Choice first;
  Choice second;
  // Between these bounds the candidates are 0 and -1. Outside them the neighbour towards zero has
  // the same sign or is zero, so that one formula gives its price.
  if (wanted_q10 < -1536 || wanted_q10 > 512) {
    // The nearest level, and its neighbour towards zero.
    const int32_t sign = wanted_q10 < 0 ? -1 : 1;
    const int32_t pulse = rshr(wanted_q10, 10);
    const int32_t error_q10 = wanted_q10 - (pulse << 10);
    // With 1400 wanted, no offset and a lambda of 512, the pulse is 1, the error 376 and the cost
    // (141376 + 524288) >> 10 = 650.
    first = {pulse, (error_q10 * error_q10 + mulbb(sign * ((pulse << 10) + offset_q10), lambda_q10)) >> 10};
    // Derived from the first cost without squaring again: one level less saves lambda, and the
    // error grows by 1024. In the example that is 650 + 1024 - 512 + 752 = 1914, which is also
    // 1400 * 1400 >> 10.
    second = {pulse - sign, first.cost_q10 + 1024 - lambda_q10 + 2 * sign * error_q10};
  } else {
    const int32_t zero_price_q20 = offset_q10 * lambda_q10;
    second = {0, (zero_price_q20 + wanted_q10 * wanted_q10) >> 10};
    // Level -1 is priced by its distance from zero, 1024 minus the offset, so the offset's price
    // counts twice in the difference to level 0.
    first = {-1, second.cost_q10 + 1024 + lambda_q10 + 2 * wanted_q10 - (zero_price_q20 >> 9)};
  }
  if (first.cost_q10 < second.cost_q10) return {first, second};
  return {second, first};
}

/// Shifts the newest sample into the warped noise-shaping filter and returns its output.
int32_t ShapeWarpedQ11(const SubframeSetup& setup, std::array<int32_t, kMaxShapingOrder>& state_q14, int32_t newest_q14,
                       int32_t warping_q16) {
  const int last = setup.shaping_order - 1;
  int32_t tap_q14 = mlawb(newest_q14, state_q14[0], warping_q16);
  int32_t sum_q11 = mulwb(tap_q14, setup.shaping_q13[0]);
  for (int k = 0; k < last; ++k) {
    // Reads `state_q14[k]` and `state_q14[k + 1]` before either is overwritten. With a warping of
    // 0 this is a plain delay line that moves each value on by one place.
    const int32_t next_q14 = mlawb(state_q14[k], WrappingSub32(state_q14[k + 1], tap_q14), warping_q16);
    state_q14[k] = std::exchange(tap_q14, next_q14);
    sum_q11 = mlawb(sum_q11, tap_q14, setup.shaping_q13[k + 1]);
  }
  state_q14[last] = tap_q14;
  return sum_q11;
}

/// No sample may wait so long that the long-term prediction needs it.
int DecisionDelay(const SpeechEncFrame& frame, const SpeechNsqState& nsq) {
  const int shortest_lag = frame.voiced() ? std::ranges::min(frame.pitchLags) : nsq.lagPrev;
  // At position p the samples up to p - delay - 1 are final, while a filter centred on the lag
  // reads up to p - lag + `kLtpHalfSpan`. The subtraction keeps the second from passing the first.
  // Without a lag the full delay is allowed.
  return shortest_lag > 0 ? std::min(kMaxDecisionDelay, shortest_lag - kLtpHalfSpan - 1) : kMaxDecisionDelay;
}

// Serves a single frame: `decided_` and the history start out empty and are not reset by `Run`.
class Trellis {
 public:
  Trellis(const SpeechEncState& state, SpeechEncFrame& frame, SpeechNsqState& nsq)
      : state_(state), frame_(frame), nsq_(nsq), delay_(DecisionDelay(frame, nsq)) {
    for (int n = 0; n < state.nStatesDelayedDecision; ++n) {
      Path& path = storage_[n] = {};
      // The paths start with different dither, or they would all make the same choices. A frame
      // seed of 2 gives four paths the seeds 2, 3, 0 and 1.
      path.seed = path.seedInit = (n + frame.seed) & 3;
      path.lfArQ12 = nsq.lfArShapeQ12;
      // The shaping buffer holds the previous frame first, so this is its last sample, put where
      // the first sample of this frame looks for its predecessor.
      path.pending[Slot(-1)].shapeQ10 = nsq.ltpShapeQ10[state.frameLength - 1];
      path.ar2StateQ14 = nsq.ar2StateQ14;
      std::ranges::copy(nsq.lpcStateQ14, path.lpcStateQ14.begin());
    }
  }

  void Run(const int16_t* weighted) {
    for (int k = 0; k < kSubframes; ++k) {
      // Re-whitening needs all the output so far.
      if (k > 0 && frame_.voiced() && frame_.RewhitensAt(k)) Settle(k * state_.subframeLength);
      const SubframeSetup setup = SpeechEnc_RescaleQuantizerState(state_, frame_, k, weighted, nsq_, history_q16_);
      // The call above rescales the shared state; the states inside the paths must follow before
      // the next sample is quantized.
      if (setup.gain.adjustment_q16 != kOneQ16) SpeechEnc_RescaleDelayedStates(setup.gain.adjustment_q16);
      SpeechEnc_QuantizeSubframeDelayed(setup);
    }

    const Path& winner = Settle(state_.frameLength);
    // The pulses only fit the dither they were chosen with, so the frame has to carry the seed
    // that the winner began with.
    frame_.seed = winner.seedInit;
    nsq_.lfArShapeQ12 = winner.lfArQ12;
    nsq_.ar2StateQ14 = winner.ar2StateQ14;
    // The last subframe has already moved its newest samples to the front of the array.
    std::copy_n(winner.lpcStateQ14.begin(), kMaxLpcOrder, nsq_.lpcStateQ14.begin());
    EndQuantizerFrame(state_, frame_, nsq_);
  }

 private:
  /// How a path could go on.
  struct Branches {
    ShortTerms terms;
    std::array<Choice, 2> choices;  ///< With the path's cost so far.
  };

  // Negative positions occur at the start of a frame. They wrap around in the unsigned conversion
  // and continue the ring properly only if its length is a power of two.
  static size_t Slot(int position) { return static_cast<size_t>(position) % kMaxDecisionDelay; }

  std::span<Path> paths() { return std::span(storage_).first(state_.nStatesDelayedDecision); }

  void SpeechEnc_RescaleDelayedStates(int32_t adjustment_q16) {
    for (Path& path : paths()) {
      path.lfArQ12 = mulww(adjustment_q16, path.lfArQ12);
      // Between subframes only these first entries are live; the rest is written afresh.
      ScaleInPlace(std::span(path.lpcStateQ14).first(kMaxLpcOrder), adjustment_q16);
      ScaleInPlace(path.ar2StateQ14, adjustment_q16);
      // `xqQ10` keeps its old scale, since `Decide` multiplies it by the gain stored for that very
      // sample.
      for (Pending& sample : path.pending) {
        sample.predQ16 = mulww(adjustment_q16, sample.predQ16);
        sample.shapeQ10 = mulww(adjustment_q16, sample.shapeQ10);
      }
    }
  }

  void SpeechEnc_QuantizeSubframeDelayed(const SubframeSetup& setup) {
    const int count = state_.nStatesDelayedDecision;
    for (int i = 0; i < setup.length; ++i) {
      const int position = setup.start + i;
      const int buffer_position = state_.frameLength + position;
      // Built once for all paths, which is possible because it draws on decided samples only.
      const LongTerms long_terms(setup, &history_q16_[buffer_position], &nsq_.ltpShapeQ10[buffer_position]);

      std::array<Branches, kMaxPaths> storage;
      const auto branches = std::span(storage).first(count);
      for (int n = 0; n < count; ++n) branches[n] = Branch(storage_[n], setup, i, long_terms);

      // During the first `delay_` samples this looks at slots that are still zero in every path,
      // so no path is disqualified.
      const Path& winner = DisqualifyRivals(branches, position - delay_);
      // Must come before `Advance`, which reuses the oldest slot when the delay fills the whole
      // ring. After an early `Settle` nothing is decided here until the position has caught up.
      if (position - delay_ == decided_) Decide(winner);
      ReplaceWorstPath(branches, i);
      for (int n = 0; n < count; ++n) Advance(storage_[n], branches[n], setup, i, long_terms);
      gains_q16_[Slot(position)] = setup.gain_q16;
    }
    for (Path& path : paths()) std::copy_n(&path.lpcStateQ14[setup.length], kMaxLpcOrder, path.lpcStateQ14.begin());
  }

  Branches Branch(Path& path, const SubframeSetup& setup, int i, LongTerms long_terms) const {
    // The generator moves on before the choice, and `Advance` then adds the chosen pulse, so paths
    // with different pulses drift apart in their dither too.
    path.seed = NextRandom(path.seed);
    const int32_t* const newest_q14 = &path.lpcStateQ14[kMaxLpcOrder - 1 + i];
    const ShortTerms terms(setup, PredictShortTerm(newest_q14, setup.lpc_q12, setup.lpc_order),
                           ShapeWarpedQ11(setup, path.ar2StateQ14, *newest_q14, state_.warpingQ16), path.lfArQ12,
                           path.pending[Slot(setup.start + i - 1)].shapeQ10);
    auto choices = NearestLevels(terms.WantedQ10(setup, i, long_terms, path.seed), setup.offset_q10, setup.lambda_q10);
    for (Choice& choice : choices) choice.cost_q10 = WrappingAdd32(choice.cost_q10, path.rdQ10);
    return {terms, choices};
  }

  /// Finds the cheapest path, and disqualifies those that differ from it at `position`.
  const Path& DisqualifyRivals(std::span<Branches> branches, int position) const {
    size_t winner = 0;
    for (size_t n = 1; n < branches.size(); ++n) {
      if (branches[n].choices[0].cost_q10 < branches[winner].choices[0].cost_q10) winner = n;
    }
    // Comparing the generator states stands in for comparing all the earlier pulses.
    const int32_t winning_seed = storage_[winner].pending[Slot(position)].randState;
    for (size_t n = 0; n < branches.size(); ++n) {
      if (storage_[n].pending[Slot(position)].randState == winning_seed) continue;
      // Both choices are penalised, so that a rival's second choice cannot take over another path
      // either.
      for (Choice& choice : branches[n].choices) choice.cost_q10 = WrappingAdd32(choice.cost_q10, kDisqualifiedQ10);
    }
    return storage_[winner];
  }

  /// The best second choice takes the place of the worst first choice, if it is cheaper.
  void ReplaceWorstPath(std::span<Branches> branches, int i) {
    size_t worst = 0;
    size_t best = 0;
    for (size_t n = 1; n < branches.size(); ++n) {
      if (branches[n].choices[0].cost_q10 > branches[worst].choices[0].cost_q10) worst = n;
      if (branches[n].choices[1].cost_q10 < branches[best].choices[1].cost_q10) best = n;
    }
    // A path's second choice is never cheaper than its first, so a path does not replace itself,
    // and a single path simply goes on with its first choice.
    if (branches[best].choices[1].cost_q10 >= branches[worst].choices[0].cost_q10) return;
    storage_[worst].TakeOver(storage_[best], i);
    branches[worst].terms = branches[best].terms;
    // Both paths now share their past and part at this sample. The second choice is not replaced,
    // as `Advance` uses only the first.
    branches[worst].choices[0] = branches[best].choices[1];
  }

  static void Advance(Path& path, const Branches& branches, const SubframeSetup& setup, int i, LongTerms long_terms) {
    const Choice choice = branches.choices[0];
    const Reconstruction sample = branches.terms.Reconstruct(setup, choice.pulse, long_terms, path.seed);
    path.lpcStateQ14[kMaxLpcOrder + i] = sample.xq_q10 << 4;
    path.lfArQ12 = sample.lf_ar_q12;
    path.rdQ10 = choice.cost_q10;
    path.seed = WrappingAdd32(path.seed, choice.pulse);
    path.pending[Slot(setup.start + i)] = {path.seed, choice.pulse, sample.xq_q10, sample.residual_q10 << 6,
                                           sample.shape_q10};
  }

  /// Takes the oldest pending sample from `path`.
  void Decide(const Path& path) {
    const Pending& sample = path.pending[Slot(decided_)];
    const int buffer_position = state_.frameLength + decided_;
    frame_.pulses[decided_] = static_cast<int8_t>(sample.pulse);
    // Uses the gain the sample was quantized with, which may be that of the previous subframe.
    nsq_.xq[buffer_position] = ToOutputSample(sample.xqQ10, gains_q16_[Slot(decided_)]);
    nsq_.ltpShapeQ10[buffer_position] = sample.shapeQ10;
    history_q16_[buffer_position] = sample.predQ16;
    ++decided_;
  }

  /// Decides everything before `end` in favour of the cheapest path.
  const Path& Settle(int end) {
    const Path& winner = *std::ranges::min_element(paths(), {}, &Path::rdQ10);
    for (Path& path : paths()) {
      // The losers' pending samples may contradict what is about to be decided, so they have to
      // stay behind until they are replaced.
      if (&path != &winner) path.rdQ10 = WrappingAdd32(path.rdQ10, kDisqualifiedQ10);
    }
    while (decided_ < end) Decide(winner);
    return winner;
  }

  const SpeechEncState& state_;
  SpeechEncFrame& frame_;
  SpeechNsqState& nsq_;
  const int delay_;
  int decided_ = 0;  ///< How many of the frame's samples are final.
  std::array<Path, kMaxPaths> storage_;
  std::array<int32_t, kMaxDecisionDelay> gains_q16_{};  ///< Of the pending samples.
  LtpHistoryQ16 history_q16_{};
};

}  // namespace

// The results are left in `frame` and `nsq`; the search itself keeps nothing between frames.
void SpeechEnc_QuantizeFrameDelayed(const SpeechEncState& state, SpeechEncFrame& frame, SpeechNsqState& nsq,
                                    const int16_t* weighted) {
  Trellis(state, frame, nsq).Run(weighted);
}

}  // namespace varadid::speech
