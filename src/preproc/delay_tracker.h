#pragma once

#include <algorithm>

#include "preproc/delay_estimator.h"

namespace vozerididozirar::preproc {

/// Turns the estimator's opinion of each partition into the delay to apply. Every change costs the filter all that it
/// has learnt, so once an estimate has held for long, another must prove itself before it is followed.
class DelayTracker {
 public:
  /// Takes a delay in partitions, or kPreDelayUnknown. True when the applied delay has changed.
  bool Update(int estimate) {
    const bool known = estimate != kPreDelayUnknown;
    estimated_ = estimated_ || known;
    if (!known) estimate = kAssumedEstimate;
    repeats_ = known && estimate == last_estimate_ ? std::min(repeats_, kRepeatsToSettle) + 1 : 0;
    last_estimate_ = estimate;

    const int previous = applied_;
    if (!settled_ || repeats_ > kRepeatsToMove) applied_ = std::max(estimate - kLeadPartitions, 0);
    if (repeats_ > kRepeatsToSettle) settled_ = true;
    return applied_ != previous;
  }

  int applied() const { return applied_; }
  bool settled() const { return settled_; }
  bool estimated() const { return estimated_; }  ///< Whether an estimate has come yet.

  /// For a history whose positions have all moved by `partitions`.
  void Shift(int partitions) {
    applied_ += partitions;
    last_estimate_ += partitions;
  }

  /// Takes back the step of the last Update, for an echo that has been moved back to where `estimate` finds it.
  void Keep(int applied, int estimate) {
    applied_ = applied;
    last_estimate_ = estimate;
    repeats_ = kRepeatsToSettle + 1;
  }

 private:
  static constexpr int kAssumedEstimate = 55;
  static constexpr int kLeadPartitions = 2;  // The filter starts this far ahead of the strongest echo.
  static constexpr int kRepeatsToSettle = 200;
  static constexpr int kRepeatsToMove = 96;

  int last_estimate_ = 0;
  int repeats_ = 0;
  int applied_ = 0;
  bool settled_ = false;
  bool estimated_ = false;
};

}  // namespace vozerididozirar::preproc
