#include "processing/echo/stream_aligner.h"

#include <algorithm>
#include <cmath>

namespace vozerididozirar::echo_canceller {
namespace {

// With the extended filter, a reported delay is raised to the least, and one from the limit up is taken for a fault.
constexpr int kLeastDelayMs = 20;
constexpr int kDelayLimitMs = 800;
constexpr int kTypicalDelayMs = 50;

constexpr int kChunkMs = 10;
constexpr int kMaxStartBlocks = 62;

/// The first drift reports of a stream say more about its start than about its clock.
constexpr int kDriftCallsToIgnore = 25;
constexpr float kLeastSkew = 0.001F;

}  // namespace

StreamAligner::StreamAligner(Core& core, int device_rate_hz)
    : core_(core),
      starting_up_(core.settings.reported_delay),
      device_samples_per_sample_(static_cast<float>(device_rate_hz) / (kNarrowRateHz * core.rate_multiple())),
      skew_estimator_(device_rate_hz) {}

void StreamAligner::AddRender(std::span<const float> render) {
  render_started_ = true;
  core_.far_queue.Write(resampling() ? resampler_.Resample(render, skew_) : render);
}

StreamAligner::Decision StreamAligner::PrepareCapture(int count, int delay_ms, int32_t drift) {
  if (core_.settings.extended_filter) return {.cancel = PrepareExtended(delay_ms), .drift_refused = false};
  const bool drift_refused = drift_compensation_ && !TrackDrift(count, drift);
  return {PrepareNormal(count, std::min(delay_ms, kDelayLimitMs) + kChunkMs), drift_refused};
}

bool StreamAligner::PrepareExtended(int delay_ms) {
  if (!render_started_) return false;
  delay_ms = delay_ms >= kDelayLimitMs ? kTypicalDelayMs : std::max(delay_ms, kLeastDelayMs);

  // The filter is long enough to start at once. Half the delay keeps the far end safely ahead of its echo.
  if (starting_up_) {
    const int target = ToSamples(std::max(delay_ms, kTypicalDelayMs) / 2);
    core_.far_queue.Skip((core_.far_queue.system_delay() - target) / kBlockLength);
    starting_up_ = false;
  }
  EstimateBufferDelay(delay_ms);
  return true;
}

bool StreamAligner::PrepareNormal(int count, int delay_ms) {
  if (starting_up_) {
    WaitForStableDelay(count, delay_ms);
    return false;
  }
  EstimateBufferDelay(delay_ms);
  return true;
}

void StreamAligner::WaitForStableDelay(int count, int delay_ms) {
  if (!start_blocks_) {
    const auto verdict = stable_delay_.Add(delay_ms, count / kFrameLength, core_.rate_multiple());
    if (!verdict) return;
    // Three quarters of the delay, and less of one that never settled.
    const int unit = verdict->stable ? kBlockLength : kFrameLength;
    start_blocks_ = std::min(3 * ToSamples(verdict->sum_ms) / (4 * verdict->count * unit), kMaxStartBlocks);
  }
  const int excess = core_.far_queue.blocks() - *start_blocks_;
  if (excess < 0) return;
  core_.far_queue.Skip(excess);
  starting_up_ = false;
}

void StreamAligner::EstimateBufferDelay(int delay_ms) {
  const bool extended = core_.settings.extended_filter;
  if (extended && !core_.settings.reported_delay) return;

  // The part of the delay that the queue does not cover, once this chunk has left it. The resampler adds one sample.
  int delay = ToSamples(delay_ms + kChunkMs) - core_.far_queue.system_delay() - (resampling() ? 1 : 0);
  // A queue that holds more than the delay would hand the filter each block after its echo.
  if (delay < kBlockLength) delay += core_.far_queue.Skip(extended ? 2 : 1) * kBlockLength;

  double filtered = 0;
  if (extended) {
    filtered = filtered_delay_ ? 0.95 * *filtered_delay_ + 0.05 * delay : 0.5 * delay;
  } else {
    filtered = 0.8 * filtered_delay_.value_or(0) + 0.2 * delay;
  }
  filtered_delay_ = std::max(static_cast<int>(filtered), 0);
  known_delay_.Follow(*filtered_delay_, extended ? KnownDelay::kLongFilterBand : KnownDelay::kShortFilterBand);
}

bool StreamAligner::TrackDrift(int count, int32_t drift) {
  if (drift_calls_ignored_ < kDriftCallsToIgnore) {
    ++drift_calls_ignored_;
    return true;
  }
  const std::optional<float> estimate = skew_estimator_.Add(drift);
  const float skew = estimate.value_or(0.0F) / (device_samples_per_sample_ * count);
  skew_matters_ = std::abs(skew) >= kLeastSkew;
  skew_ = std::clamp(skew, DriftResampler::kLowestSkew, DriftResampler::kHighestSkew);
  return estimate.has_value();
}

}  // namespace vozerididozirar::echo_canceller
