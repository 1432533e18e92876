#pragma once

#include "processing/echo/spectrum.h"

namespace vozerididozirar::echo_canceller {

/// The power of the near end's background noise: a minimum that falls fast and creeps up.
class NoiseFloor {
 public:
  explicit NoiseFloor(int rate_multiple) : fade_in_blocks_(kNarrowFadeInBlocks * rate_multiple) {}

  void Update(const Spectrum& near_end);
  const PerBin& power() const { return fading_in_ ? initial_minimum_ : minimum_; }

 private:
  // For the first four seconds the estimate comes up from zero, so that a call does not open with a burst of noise.
  static constexpr int kNarrowFadeInBlocks = 500;

  const int fade_in_blocks_;
  int blocks_ = 0;
  bool fading_in_ = true;
  PerBin near_power_{};
  PerBin minimum_ = EveryBin(1e6F);
  PerBin initial_minimum_{};
};

}  // namespace vozerididozirar::echo_canceller
