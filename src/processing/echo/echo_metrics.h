#pragma once

#include "processing/components.h"
#include "processing/echo/spectrum.h"

namespace vozerididozirar::echo_canceller {

/// What a metric reads until it has been measured.
inline constexpr int kNoMetricDb = -100;

/// The power of one signal: its average over a period of 255 blocks, and its noise floor.
class EchoLevelTracker {
 public:
  void EchoCanceller_UpdateLevel(const Spectrum& spectrum);

  float average() const { return average_; }
  float minimum() const { return minimum_; }
  /// The average without the noise.
  float active() const { return average_ - 0.99995F * minimum_; }

  bool in_first_frame() const { return frame_count_ == 0; }
  bool at_frame_start() const { return block_count_ == 0; }

 private:
  float block_sum_ = 0;
  int block_count_ = 0;
  float frame_sum_ = 0;
  int frame_count_ = 0;
  float minimum_ = 1e17F;
  float average_ = 0;
};

/// The statistics of one measure.
class EchoMetricTracker {
 public:
  /// Takes two power ratios, one to show and one for the statistics. One without a logarithm is left out.
  void Add(float instant_ratio, float ratio);
  MetricStats Read() const;

 private:
  float instant_db_ = kNoMetricDb;
  float average_db_ = kNoMetricDb;
  float minimum_db_ = -kNoMetricDb;
  float maximum_db_ = kNoMetricDb;
  float sum_db_ = 0;
  int count_ = 0;

  // Of the values above the average.
  float high_sum_db_ = 0;
  float high_mean_db_ = kNoMetricDb;
  int high_count_ = 0;
};

/// Measures how much echo the room returns and how much of it each stage removes.
class EchoMetrics {
 public:
  struct BlockSpectra {
    const Spectrum& far_end;
    const Spectrum& near_end;
    const Spectrum& linear_output;
    const Spectrum& suppressed_output;
  };

  void EchoCanceller_UpdateMetrics(const BlockSpectra& spectra, bool echo_present);
  EchoQualityMetrics Read() const;

 private:
  bool FarEndWasActive() const;
  void MeasureLosses();

  EchoLevelTracker far_;
  EchoLevelTracker near_;
  EchoLevelTracker linear_;
  EchoLevelTracker suppressed_;
  int echo_blocks_ = 0;

  EchoMetricTracker return_loss_;
  EchoMetricTracker enhancement_;
  EchoMetricTracker non_linear_input_loss_;
};

}  // namespace vozerididozirar::echo_canceller
