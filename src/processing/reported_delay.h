#pragma once

#include <optional>

/// How the two echo cores make sense of the sound-card delay that their caller reports.
namespace vozerididozirar::echo_framing {

/// Waits at the start of a call for the reported delay to settle.
class StableDelayCheck {
 public:
  /// The delay to start with is `sum_ms / count`.
  struct Verdict {
    bool stable;  ///< False if the wait was given up; the delay is then the last reading.
    int sum_ms;
    int count;
  };

  /// Takes the reading of a call with `frames` frames. Gives nothing until the wait is over.
  std::optional<Verdict> Add(int delay_ms, int frames, int rate_multiple);

 private:
  int first_ms_ = 0;
  int stable_sum_ms_ = 0;
  int stable_count_ = 0;
  int check_count_ = 0;
};

/// The delay that a core applies to the far end. Every change costs a new adaptation, so it follows the measured delay
/// only after that has stayed outside a dead band for a quarter of a second.
class KnownDelay {
 public:
  /// By how many samples the measured delay may exceed the known one. A change aims at the middle.
  struct DeadBand {
    int low;
    int high;
  };
  static constexpr DeadBand kShortFilterBand = {96, 224};
  static constexpr DeadBand kLongFilterBand = {128, 384};

  void Follow(int filtered_samples, DeadBand band);
  int samples() const { return samples_; }

 private:
  int samples_ = 0;
  int last_difference_ = 0;
  int change_time_ = 0;
};

}  // namespace vozerididozirar::echo_framing
