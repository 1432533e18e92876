#pragma once

#include <algorithm>

#include "preproc/delay_estimator.h"

namespace vozerididozirar::preproc {

/// Turns the estimator's opinion of each partition into the delay to apply. Every change costs the filter all that it
/// has learnt, so once an estimate has held for long, another must prove itself before it is followed.
class DelayTracker {
 public:
  /// Takes a delay in partitions, or kPreDelayUnknown. Gives how far the delay that the estimate asks for has moved;
  /// the applied delay follows it down to 0, since no far end has arrived later than the near end.
  int Update(int estimate) {
    const bool known = estimate != kPreDelayUnknown;
    estimated_ = estimated_ || known;
    if (!known) estimate = kAssumedEstimate;
    repeats_ = known && estimate == last_estimate_ ? std::min(repeats_, kRepeatsToSettle) + 1 : 0;
    last_estimate_ = estimate;

    const int previous = wanted_;
    if (!settled_ || repeats_ > kRepeatsToMove) wanted_ = estimate - kHeadroomPartitions;
    if (repeats_ > kRepeatsToSettle) settled_ = true;
    return wanted_ - previous;
  }

  int applied() const { return std::max(wanted_, 0); }
  /// The delay that the estimate asks for, which lies below 0 for an echo that comes sooner than the filter's headroom.
  int wanted() const { return wanted_; }
  bool settled() const { return settled_; }
  bool estimated() const { return estimated_; }  ///< Whether an estimate has come yet.

  /// For a history whose positions have all moved by `partitions`.
  void Shift(int partitions) {
    wanted_ += partitions;
    last_estimate_ += partitions;
  }

  /// The filter starts this far ahead of the strongest echo.
  static constexpr int kHeadroomPartitions = 2;

 private:
  static constexpr int kAssumedEstimate = 55;
  static constexpr int kRepeatsToSettle = 200;
  static constexpr int kRepeatsToMove = 96;

  int last_estimate_ = 0;
  int repeats_ = 0;
  int wanted_ = 0;
  bool settled_ = false;
  bool estimated_ = false;
};

}  // namespace vozerididozirar::preproc
