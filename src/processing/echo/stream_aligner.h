#pragma once

#include <optional>
#include <span>

#include "processing/echo/canceller_core.h"
#include "processing/echo/drift.h"
#include "processing/reported_delay.h"

namespace vozerididozirar::echo_canceller {

/// Keeps a core's far queue in step with the capture, going by the delay and the drift that the caller reports.
class StreamAligner {
 public:
  struct Decision {
    bool cancel;         ///< If not, the capture passes unchanged.
    bool drift_refused;  ///< The drift reports made no sense.
  };

  /// `core` is initialised, and outlives the aligner.
  StreamAligner(Core& core, int device_rate_hz);

  void set_drift_compensation(bool enabled) { drift_compensation_ = enabled; }

  void AddRender(std::span<const float> render);
  /// Runs before the core is given `count` captured samples.
  Decision PrepareCapture(int count, int delay_ms, int32_t drift);

  /// For Core::ProcessFrame.
  int known_delay() const { return known_delay_.samples(); }

 private:
  bool PrepareExtended(int delay_ms);
  bool PrepareNormal(int count, int delay_ms);
  void WaitForStableDelay(int count, int delay_ms);
  void EstimateBufferDelay(int delay_ms);
  bool TrackDrift(int count, int32_t drift);

  bool resampling() const { return drift_compensation_ && skew_matters_; }
  int ToSamples(int ms) const { return ms * kNarrowSamplesPerMs * core_.rate_multiple(); }

  Core& core_;
  bool render_started_ = false;
  bool starting_up_;
  StableDelayCheck stable_delay_;
  std::optional<int> start_blocks_;  // What the far queue must hold for the start-up to end.

  std::optional<int> filtered_delay_;
  KnownDelay known_delay_;

  const float device_samples_per_sample_;
  bool drift_compensation_ = false;
  int drift_calls_ignored_ = 0;
  SkewEstimator skew_estimator_;
  float skew_ = 0;
  bool skew_matters_ = false;
  DriftResampler resampler_;
};

}  // namespace vozerididozirar::echo_canceller
