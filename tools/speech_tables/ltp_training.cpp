/*
 * Trains the three codebooks of long-term taps on voiced frames that the encoder produced. Each
 * round lets the encoder's own quantizer choose vectors for the frames, gathers the subframes by
 * chosen vector, and replaces each vector by the best compromise for its subframes. The codebooks
 * are first refined apart, so that they specialise, and then together, competing for every frame.
 * The result is returned as source text.
 */
#include "ltp_training.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "codec/speech/encoder/ltp_quantizer.h"
#include "numerics.h"
#include "support/signals.h"

namespace speech_tables {
namespace {

using namespace varadid::speech;

constexpr size_t kMaxFrames = 30000;
constexpr int kSeparateRounds = 10;
constexpr int kJointRounds = 25;

using Frames = std::span<const Observation* const>;

/// Collects the subframes that chose a vector.
struct Cell {
  // Adds one subframe to the normal equations of a weighted least-squares fit: the weights W to
  // the matrix and W times the target to the right side. The scale of W is in both and cancels, so
  // the solution is in Q14 like the targets.
  void Add(const LtpTapsQ14& taps_q14, const TapMatrix& weights_q18) {
    ++members;
    for (int i = 0; i < kLtpTaps; ++i) {
      for (int j = 0; j < kLtpTaps; ++j) {
        problem.matrix[i][j] += weights_q18[i][j];
        problem.right_side[i] += static_cast<double>(weights_q18[i][j]) * taps_q14[j];
      }
    }
  }

  /// The taps never sum to more than one, or the error after a lost packet would grow with every pitch period.
  LtpTapsQ14 Centroid() {
    Vector taps = problem.Solve();
    if (std::accumulate(taps.begin(), taps.end(), 0.0) > kOneQ14) {
      // Adds the equation "the taps sum to one" and solves again. Its weight is 10,000 times a
      // diagonal element of the matrix, so it dominates however many subframes the cell holds.
      problem.Add(Vector(kLtpTaps, 1), kOneQ14, 1e4 * problem.matrix[0][0]);
      taps = problem.Solve();
    }
    LtpTapsQ14 taps_q14;
    std::ranges::transform(taps, taps_q14.begin(), test::ToSample);
    return taps_q14;
  }

  int members = 0;
  LeastSquares problem{kLtpTaps};
};

class Trainer {
 public:
  Trainer() {
    for (size_t n = 0; n < codebooks_.size(); ++n) {
      // The vectors start at zero, so the first round cannot tell them apart by their taps. The
      // spans set here point into this storage, which must not be resized later.
      vectors_[n].resize(kLtpCodebooks[n].vectorsQ14.size());
      codebooks_[n].vectorsQ14 = vectors_[n];
    }
  }

  /// One step of Lloyd's algorithm on `count` codebooks from `first` on. A vector that is hardly used starts again.
  void Refine(Frames frames, size_t first, size_t count) {
    constexpr int kMinMembers = 20;
    std::array<std::vector<Cell>, 3> cells;
    for (size_t n = first; n < first + count; ++n) cells[n].resize(vectors_[n].size());
    for (const Observation* seen : frames) {
      // A copy, because the quantizer writes its choice into the frame and the training set is
      // const.
      SpeechEncFrame frame = seen->frame;
      SpeechEnc_LtpQuantize(frame, std::span(codebooks_).subspan(first, count), seen->mu_ltp_q8, false);
      for (int k = 0; k < kSubframes; ++k) {
        // The quantizer saw only the codebooks from `first` on and counts from there: with `first`
        // = 2 its index 0 means codebook 2.
        cells[first + frame.ltpPeriodicityIndex][frame.ltpIndices[k]].Add(frame.ltpTargetQ14[k],
                                                                          frame.ltpWeightsQ18[k]);
      }
    }
    for (size_t n = first; n < first + count; ++n) {
      uses_[n] = 0;
      for (size_t i = 0; i < cells[n].size(); ++i) {
        uses_[n] += cells[n][i].members;
        // With 19 members a vector is redrawn, with 20 it is fitted.
        vectors_[n][i] = cells[n][i].members >= kMinMembers ? cells[n][i].Centroid() : RandomTarget(frames);
      }
    }
  }

  std::string Definitions() const {
    std::printf("LTP: the codebooks serve %d, %d and %d subframes\n", uses_[0], uses_[1], uses_[2]);
    std::string text;
    for (size_t n = 0; n < vectors_.size(); ++n) {
      Rows rows;
      for (const LtpTapsQ14& taps : vectors_[n]) rows.emplace_back(taps.begin(), taps.end());
      text += Define("const LtpTapsQ14 kLtpVectors" + std::to_string(n) + "[]", Braces(rows));
    }
    return text;
  }

 private:
  LtpTapsQ14 RandomTarget(Frames frames) {
    Cell cell;
    const SpeechEncFrame& frame = frames[random_.Next() % frames.size()]->frame;
    // With identity weights the fit to a single target is that target, so Centroid only applies
    // its limit on the sum.
    TapMatrix identity{};
    SpeechEnc_AddDiagonal(identity, 1);
    cell.Add(frame.ltpTargetQ14[random_.Next() % kSubframes], identity);
    return cell.Centroid();
  }

  test::Random random_;
  std::array<std::vector<LtpTapsQ14>, 3> vectors_;
  std::array<LtpCodebook, 3> codebooks_ = kLtpCodebooks;
  // Subframes served in the latest round that refined each codebook.
  std::array<int, 3> uses_{};
};

int32_t TotalWeight(const Observation* seen) {
  int32_t weight = 0;
  // Each term is divided before it is added, which keeps the sum within 32 bits.
  for (const TapMatrix& matrix : seen->frame.ltpWeightsQ18) weight += matrix[kLtpHalfSpan][kLtpHalfSpan] / kSubframes;
  return weight;
}

}  // namespace

std::string TrainLtpCodebooks(const TrainingSet& set) {
  std::vector<const Observation*> voiced;
  for (const Observation& seen : set) {
    if (seen.frame.voiced()) voiced.push_back(&seen);
  }
  std::vector<const Observation*> frames;
  // Thins the frames evenly: 70,000 voiced frames give a step of 70,000 / 30,000 + 1 = 3 and leave
  // 23,334. The step is at least 1.
  for (size_t i = 0; i < voiced.size(); i += voiced.size() / kMaxFrames + 1) frames.push_back(voiced[i]);

  // Each codebook starts on a third of the frames; the finest on those where an error costs most.
  std::ranges::stable_sort(frames, {}, TotalWeight);
  // The division may leave up to two of the heaviest frames over, which join in the joint rounds.
  const size_t third = frames.size() / 3;
  Trainer trainer;
  for (int round = 0; round < kSeparateRounds; ++round) {
    for (size_t n = 0; n < 3; ++n) trainer.Refine(Frames(frames).subspan(n * third, third), n, 1);
  }
  for (int round = 0; round < kJointRounds; ++round) trainer.Refine(frames, 0, 3);
  return trainer.Definitions();
}

}  // namespace speech_tables
