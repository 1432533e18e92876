#pragma once

#include <algorithm>
#include <limits>

namespace vozerididozirar::preproc {

/// Tells from the balance of the far history which clock, if either, has run ahead of the other for a whole watch.
///
/// After each fill, the open slots less the far partitions left waiting say which side is ahead. Jitter and bursts
/// swing that both ways, but a speaker that plays slower than the microphone records keeps a slot open all the time,
/// and one that plays faster keeps far partitions waiting. A watch that sees one of these from start to end has found a
/// lead of a partition, which stays to be taken up until the next watch ends. A step of the delay can find it sooner:
/// an echo that comes a partition sooner while a far partition has been waiting all the watch so far, or later while a
/// slot has stayed open, has moved because of them; a lead found so lasts until it is taken up or this watch ends.
///
/// Open slots that wait for a far end that has not come say nothing of the clocks. So in the grace partitions after a
/// start, a standstill or a reset of the block counter, each near partition that finds no far partition waiting
/// restarts the watch (Restart), which keeps the lead; and a far end that pauses until no slot can open, so that the
/// history stands still, forgets the watch wholly, lead and all. A slow speaker's far end that falls a block behind
/// where the applied delay leaves no room to wait is a slip of the clocks, not a pause, and the watch goes on.
class ClockWatch {
 public:
  enum class Side { kNone, kNearEnd, kFarEnd };

  static constexpr int kWatchPartitions = 250;

  void Observe(int open_less_waiting) {
    lowest_ = std::min(lowest_, open_less_waiting);
    highest_ = std::max(highest_, open_less_waiting);
    if (++observed_ < kWatchPartitions) return;
    lead_ = Side::kNone;
    if (lowest_ >= kNearEndAhead) lead_ = Side::kNearEnd;
    if (highest_ <= kFarEndAhead) lead_ = Side::kFarEnd;
    Restart();
  }

  /// The delay that the estimate asks for has moved `partitions`: later, or sooner when negative. The balance must
  /// have shown the same side all the watch so far, but a step sooner asks for less than a watch does. The least that a
  /// slow speaker shows, a slot that stays open, is a lead by itself, so a step later asks for just that. The least
  /// that a fast speaker shows, one far partition waiting all the time, is within what the block sizes leave and no
  /// lead by itself, so a watch ignores it; with a step sooner, though, it tells which clock moved the echo.
  void SeeStep(int partitions) {
    if (observed_ == 0) return;
    if (partitions < 0 && highest_ <= kOneWaiting) lead_ = Side::kFarEnd;
    if (partitions > 0 && lowest_ >= kNearEndAhead) lead_ = Side::kNearEnd;
  }

  /// Starts a new watch, at the end of one or to cut it short, and keeps the lead found before. Cut short in the grace
  /// partitions, also those after a reset of the block counter, the watch has still been of the same clocks, and the
  /// history and the applied delay that the lead is to move are kept as well. At worst a lead that no longer holds
  /// moves the history and the applied delay by a partition together, which leaves the filter's far end as it was.
  void Restart() {
    observed_ = 0;
    lowest_ = std::numeric_limits<int>::max();
    highest_ = std::numeric_limits<int>::min();
  }

  /// The side found ahead by the last whole watch or by a step seen since (SeeStep), until its lead is taken up.
  Side lead() const { return lead_; }
  /// The lead has been taken up: until the next watch ends, neither side is ahead.
  void TakeLead() { lead_ = Side::kNone; }

 private:
  // A slot that stays open, or a far partition more than the block sizes leave waiting.
  static constexpr int kNearEndAhead = 1;
  static constexpr int kFarEndAhead = -2;
  // A far partition waiting all the time: within what the block sizes leave, so no lead by itself, but what a step
  // sooner needs to be laid at the clocks' door.
  static constexpr int kOneWaiting = -1;

  int observed_ = 0;
  int lowest_ = std::numeric_limits<int>::max();
  int highest_ = std::numeric_limits<int>::min();
  Side lead_ = Side::kNone;
};

}  // namespace vozerididozirar::preproc
