#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effects/beat/detection_function.h"
#include "effects/beat/tempo_estimator.h"

namespace varadid {

struct ParamInfo {
  std::string identifier;
  std::string name;
  std::string description;
  std::string unit;
  float minimum;
  float maximum;
  float default_value;
  bool quantised;
  float step;
  std::vector<std::string> value_names;
};

/// Finds the beats of a mono signal, live or after the fact. One thread at a time; errors go to standard error.
class BeatTracker {
 public:
  virtual ~BeatTracker() = default;

  /// Each frame has `block_size` samples, of which `step_size` are new. False for anything but one channel, and for
  /// sizes at which a beat would not last from 1 to 511 frames.
  bool initialise(float sample_rate_hz, int channels, uint32_t step_size, uint32_t block_size);
  /// Forgets the collected frames and applies the parameters. The live estimate goes on.
  void restart();

  /// Live: whether a beat falls on this frame. A spectrum has block_size / 2 + 1 bins.
  bool process(const double* frame);
  bool process(const double* reals, const double* imaginaries);

  /// Offline: collects frames, and then gives those with a beat, and the beat period at every frame.
  void process(const double* frame, int32_t seconds, int32_t nanoseconds);
  void process(const double* reals, const double* imaginaries, int32_t seconds, int32_t nanoseconds);
  void getRemainingFeatures(std::vector<int32_t>& beat_frames, std::vector<double>& beat_periods) const;

  static std::vector<ParamInfo> describeParameters();
  /// An unknown name reads as 0 and is not written.
  float readParameter(std::string_view name) const;
  void writeParameter(std::string_view name, float value);

  /// See TempoEstimator; they reach the live mode with the next initialise.
  void set_period_weight_scale(double scale) { period_weight_scale_ = scale; }
  void set_history_weight(double weight) { history_weight_ = weight; }

  uint32_t preferredStepSize() const;
  uint32_t preferredBlockSize() const { return 2 * preferredStepSize(); }

 private:
  struct BeatAnalysisData {
    explicit BeatAnalysisData(const OnsetConfig& onset_config) : config(onset_config), detector(onset_config) {}

    const OnsetConfig config;
    DetectionFunction detector;
    std::vector<double> onsets;
    int32_t origin_seconds = 0;  // Of the first collected frame.
    int32_t origin_nanoseconds = 0;
  };

  void StartAnalysis(uint32_t step_size, uint32_t block_size);
  bool IsReady(const char* error_prefix) const;
  bool IsBeat(double onset);
  void Collect(double onset, int32_t seconds, int32_t nanoseconds);

  std::unique_ptr<TempoEstimator> estimator_;
  std::unique_ptr<BeatAnalysisData> analysis_;
  int32_t method_ = 1;
  DetectionType detection_type_ = kComplexSpectralDifference;
  double alpha_ = 0.9;
  double period_weight_scale_ = 3;
  double input_tempo_bpm_ = 120;
  bool constrain_tempo_ = false;
  double history_weight_ = 0.6;
  bool whitening_ = false;
  float sample_rate_hz_ = 0;
};

}  // namespace varadid
