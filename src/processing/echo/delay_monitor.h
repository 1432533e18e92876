#pragma once

#include <array>
#include <cstdint>

#include "processing/echo/spectrum.h"
#include "signal/delay_estimator.h"

namespace vozerididozirar::echo_canceller {

/// Estimates from the signals how late the echo comes after the far block that the filter is given. It keeps
/// statistics of that, and says how to move the far end when the reported delay is not to be trusted.
class DelayMonitor {
 public:
  /// All -1 when there was no estimate.
  struct Statistics {
    int median_ms = -1;
    int spread_ms = -1;
    float poor_fraction = -1;  ///< The share of estimates that lie outside the filter.
  };

  /// False if there was no memory for it.
  bool valid() const { return estimator_ != nullptr; }
  void Init(int rate_multiple);

  void AddBlock(const Spectrum& far_end, const Spectrum& near_end);
  void ClearHistogram();

  /// The first reading covers all estimates so far. From then on the figures are renewed every 250 estimates.
  Statistics Read();

  /// By how many blocks the far end should move forwards, at most `spare_blocks`; usually 0.
  int EchoCanceller_CorrectDelayFromSignal(int spare_blocks);
  /// The far end has moved forwards by so many blocks.
  void FollowMove(int blocks);

 private:
  static constexpr int kHistoryBlocks = 125;

  struct Log {
    std::array<int64_t, kHistoryBlocks> histogram{};
    int64_t values = 0;
  };

  struct Correction {
    int previous_delay = kDelayEstimatorNoEstimate;
    bool made = false;
    int landing_partition = 5;  ///< Where the echo is put. It starts with a safety margin that each move narrows.
    float quality_threshold = 0;
  };

  void EchoCanceller_UpdateDelayMetrics();

  const ScopedDelayEstimatorFar far_end_{DelayEstimator_CreateFar(kBins, kHistoryBlocks)};
  const ScopedDelayEstimator estimator_{DelayEstimator_Create(far_end_.get(), kHistoryBlocks)};

  int block_ms_ = 0;
  Log log_;
  Statistics statistics_;
  bool delivered_ = false;
  Correction correction_;
};

}  // namespace vozerididozirar::echo_canceller
