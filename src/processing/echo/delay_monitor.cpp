/*
 * Turns per-block delay estimates into statistics and into moves of the far end. AddBlock feeds
 * the far and near magnitudes to the estimator and logs its answer in a histogram, from which Read
 * gets its figures. EchoCanceller_CorrectDelayFromSignal looks at the estimator's latest answer
 * instead, so clearing the log does not affect it. Whoever carries out a move must report it
 * through FollowMove, or later estimates would still refer to the old alignment.
 */
#include "processing/echo/delay_monitor.h"

#include <algorithm>
#include <cmath>

namespace vozerididozirar::echo_canceller {
namespace {

/// Lets the estimator see an echo that comes before its far block.
constexpr int kLookaheadBlocks = 15;
constexpr int kValuesPerUpdate = 250;

/// The echo should begin in the first quarter of the filter, which leaves the rest to its tail.
constexpr int kLatestGoodPartition = kPartitions / 4;
constexpr float kHighestQualityThreshold = 0.07F;

PerBin Magnitudes(const Spectrum& spectrum) {
  PerBin magnitudes;
  for (int bin = 0; bin < kBins; ++bin) magnitudes[bin] = std::sqrt(spectrum.power(bin));
  return magnitudes;
}

}  // namespace

void DelayMonitor::Init(int rate_multiple) {
  DelayEstimator_InitFar(far_end_.get());
  DelayEstimator_Init(estimator_.get());
  DelayEstimator_SetLookahead(estimator_.get(), kLookaheadBlocks);
  DelayEstimator_SetAllowedOffset(estimator_.get(), kPartitions / 2);
  DelayEstimator_EnableRobustValidation(estimator_.get(), 1);
  // A block of 64 samples lasts 8 ms at the narrow rate and 4 ms at the wide one.
  block_ms_ = kBlockLength / (kNarrowSamplesPerMs * rate_multiple);
  ClearHistogram();
  statistics_ = Statistics();
  delivered_ = false;
  correction_ = Correction();
}

void DelayMonitor::ClearHistogram() { log_ = Log(); }

void DelayMonitor::AddBlock(const Spectrum& far_end, const Spectrum& near_end) {
  if (DelayEstimator_AddFarSpectrumFloat(far_end_.get(), Magnitudes(far_end).data(), kBins) != 0) return;
  const int delay = DelayEstimator_ProcessFloat(estimator_.get(), Magnitudes(near_end).data(), kBins);
  // A negative delay means no estimate; it must not reach the histogram as an index, nor count as
  // a value.
  if (delay >= 0) {
    ++log_.histogram[delay];
    ++log_.values;
  }
  if (delivered_ && log_.values >= kValuesPerUpdate) EchoCanceller_UpdateDelayMetrics();
}

DelayMonitor::Statistics DelayMonitor::Read() {
  if (!delivered_) EchoCanceller_UpdateDelayMetrics();
  // Set even if there was nothing to read: the -1 figures then stay until 250 estimates have come
  // in.
  delivered_ = true;
  return statistics_;
}

void DelayMonitor::EchoCanceller_UpdateDelayMetrics() {
  const auto& [histogram, values] = log_;
  if (values == 0) {
    statistics_ = Statistics();
    return;
  }

  int median = 0;
  // The loop ends within the histogram because its entries add up to `values`, which is above 0
  // here. With 2 estimates of 18 and 3 of 20, the sum first exceeds 5 / 2 = 2 at 20. Less the
  // lookahead of 15, that is 5 blocks, or 20 ms at 4 ms each. The deviation is 2 * 2 = 4, and (4 +
  // 2) / 5 rounds it to 1 block.
  for (int64_t up_to_median = histogram[0]; up_to_median <= values / 2;) up_to_median += histogram[++median];

  const int lookahead = DelayEstimator_GetLookahead(estimator_.get());
  int64_t deviation = 0;
  int64_t poor = 0;
  for (int delay = 0; delay < kHistoryBlocks; ++delay) {
    deviation += std::abs(delay - median) * histogram[delay];
    if (delay < lookahead || delay >= lookahead + kPartitions) poor += histogram[delay];
  }

  statistics_ = {.median_ms = (median - lookahead) * block_ms_,
                 .spread_ms = static_cast<int>((deviation + values / 2) / values) * block_ms_,
                 .poor_fraction = static_cast<float>(poor) / static_cast<float>(values)};
  // `histogram` and `values` refer into the log, so it can be cleared only after the figures are
  // worked out.
  ClearHistogram();
}

int DelayMonitor::EchoCanceller_CorrectDelayFromSignal(int spare_blocks) {
  const int delay = DelayEstimator_LastDelay(estimator_.get());
  const float quality = DelayEstimator_LastDelayQuality(estimator_.get());
  const int partition = delay - DelayEstimator_GetLookahead(estimator_.get());
  const bool is_news = delay >= 0 && delay != correction_.previous_delay && quality > correction_.quality_threshold;

  int move = 0;
  if (is_news && (partition <= 0 || partition > kLatestGoodPartition)) {
    // A delay of 12 is partition -3; to land on 5 the far end moves 8 blocks forwards. A late echo
    // gives a negative number, which moves it back.
    const int wanted = correction_.landing_partition - partition;
    correction_.landing_partition = std::max(correction_.landing_partition - 1, 1);
    // A move that does not fit leaves `previous_delay` alone, so the same estimate still counts as
    // news at the next call.
    if (wanted <= spare_blocks) {
      move = wanted;
      correction_.previous_delay = delay;
      correction_.made = true;
    }
  }

  // After the first move, only an estimate as good as the best so far may cause another.
  if (correction_.made) {
    // The threshold never falls before the next Init. A quality of 0.05 raises it to 0.05, one of
    // 0.2 only to the cap of 0.07.
    correction_.quality_threshold =
        std::max(correction_.quality_threshold, std::min(quality, kHighestQualityThreshold));
  }
  return move;
}

void DelayMonitor::FollowMove(int blocks) {
  DelayEstimator_SoftReset(estimator_.get(), blocks);
  DelayEstimator_SoftResetFar(far_end_.get(), blocks);
}

}  // namespace vozerididozirar::echo_canceller
