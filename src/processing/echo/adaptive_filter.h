#pragma once

#include "processing/echo/kernels.h"

namespace vozerididozirar::echo_canceller {

/// The linear stage: a partitioned-block normalised LMS filter in the frequency domain, by overlap and save.
class AdaptiveFilter {
 public:
  explicit AdaptiveFilter(const Kernels& kernels) : kernels_(kernels) {}

  /// Writes `near_block` less the predicted echo to `error_block`, and learns from it. `far_end` is the plain spectrum
  /// of the last two far blocks. Returns the spectrum of the error, with a block of zeros before it.
  Spectrum Cancel(const Spectrum& far_end, const float* near_block, Adaptation adaptation, float* error_block);

  int StrongestPartition() const { return kernels_.StrongestPartition(filter_); }
  void Forget() { filter_.fill({}); }

 private:
  const Kernels& kernels_;
  SpectrumHistory far_history_;
  PerBin far_power_{};  // Of all partitions together.
  Filter filter_;
};

}  // namespace vozerididozirar::echo_canceller
