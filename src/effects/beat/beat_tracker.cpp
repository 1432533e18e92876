/*
 * Reduces each frame or spectrum to one onset value and finds beats from these in two ways. Live,
 * each value goes straight to the tempo estimator, which says whether a beat falls there. Offline,
 * the values are collected, and getRemainingFeatures works out periods and beats over the whole
 * run. Both need a successful initialise first, and both use the detector held in analysis_.
 */
#include "effects/beat/beat_tracker.h"

#include <algorithm>
#include <cmath>

#include "signal/fixed_point.h"
#include "system/checks.h"

namespace varadid {
namespace {

using vozerididozirar::WriteStderr;

constexpr char kProcessError[] = "ERROR: BeatTracker::process: ";

// Limits values too large for 32 bits instead of letting the conversion overflow.
int32_t Nearest(float value) { return vozerididozirar::Saturate32(std::llrint(value)); }

}  // namespace

// Drops the old state first, so after a failure analysis_ is null and process refuses frames. The
// step is checked on the new estimator, which may therefore exist without an analysis; IsReady
// looks at analysis_ for that reason.
bool BeatTracker::initialise(float sample_rate_hz, int channels, uint32_t step_size, uint32_t block_size) {
  sample_rate_hz_ = sample_rate_hz;
  analysis_.reset();
  estimator_.reset();
  if (channels != 1) {
    WriteStderr("BeatTracker::initialise: Unsupported channel count: %d\n", channels);
    return false;
  }
  estimator_ = std::make_unique<TempoEstimator>(sample_rate_hz, step_size);
  if (!estimator_->HasUsableStep() || block_size < 2) return false;
  estimator_->set_period_weight_scale(period_weight_scale_);
  estimator_->set_history_weight(history_weight_);
  estimator_->resetOnline();
  StartAnalysis(step_size, block_size);
  return true;
}

void BeatTracker::restart() {
  // The sizes are passed by value, since StartAnalysis destroys the config they are read from.
  if (analysis_) StartAnalysis(analysis_->config.step_size, analysis_->config.frame_length);
}

// The detection type and whitening are fixed here for the life of the detector, so writing those
// parameters has no effect until the next restart or initialise. The collected onsets go with the
// old object.
void BeatTracker::StartAnalysis(uint32_t step_size, uint32_t block_size) {
  analysis_ = std::make_unique<BeatAnalysisData>(OnsetConfig{
      .step_size = step_size, .frame_length = block_size, .type = detection_type_, .whitening = whitening_});
}

bool BeatTracker::IsReady(const char* error_prefix) const {
  if (!analysis_) WriteStderr("%sBeatTracker has not been initialised\n", error_prefix);
  return analysis_ != nullptr;
}

bool BeatTracker::process(const double* frame) {
  return IsReady(kProcessError) && IsBeat(analysis_->detector.fromSamples(frame));
}

bool BeatTracker::process(const double* reals, const double* imaginaries) {
  return IsReady(kProcessError) && IsBeat(analysis_->detector.fromSpectrum(reals, imaginaries));
}

bool BeatTracker::IsBeat(double onset) {
  int32_t beat = 0;
  estimator_->pushValue(onset, beat);
  return beat == 1;
}

void BeatTracker::process(const double* frame, int32_t seconds, int32_t nanoseconds) {
  if (IsReady(kProcessError)) Collect(analysis_->detector.fromSamples(frame), seconds, nanoseconds);
}

void BeatTracker::process(const double* reals, const double* imaginaries, int32_t seconds, int32_t nanoseconds) {
  if (IsReady(kProcessError)) Collect(analysis_->detector.fromSpectrum(reals, imaginaries), seconds, nanoseconds);
}

void BeatTracker::Collect(double onset, int32_t seconds, int32_t nanoseconds) {
  // Only the time of the first frame is kept; later times are ignored.
  if (analysis_->onsets.empty()) {
    analysis_->origin_seconds = seconds;
    analysis_->origin_nanoseconds = nanoseconds;
  }
  analysis_->onsets.push_back(onset);
}

void BeatTracker::getRemainingFeatures(std::vector<int32_t>& beat_frames, std::vector<double>& beat_periods) const {
  if (!IsReady("ERROR: BeatTracker::getRemainingFeatures: ")) return;

  // The first values were measured against a history that was still empty.
  constexpr int32_t kSkipped = 2;
  Doubles onsets = analysis_->onsets;
  while (!onsets.empty() && !(onsets.back() > 0)) onsets = onsets.first(onsets.size() - 1);
  // Trailing values that are not above 0 are already cut off. If too little is left, both output
  // vectors keep their former contents.
  if (onsets.size() <= kSkipped) return;
  onsets = onsets.subspan(kSkipped);

  std::vector<double> periods(onsets.size()), tempi, beats;
  estimator_->findBeatPeriod(onsets, periods, tempi, input_tempo_bpm_, constrain_tempo_);
  TempoEstimator::findBeats(onsets, periods, beats, alpha_, period_weight_scale_);

  beat_frames.clear();
  // Puts back the frames skipped above. From onsets 0, 0, 5, 3, 0 the last is cut and two are
  // skipped, so a beat at index 1 is reported as frame 3.
  for (const double beat : beats) beat_frames.push_back(static_cast<int32_t>(beat) + kSkipped);
  // Repeats the first period for the skipped frames, so that the list lines up with frame numbers.
  // It ends where the trailing onsets were cut, at 4 entries in that example.
  beat_periods.assign(kSkipped, periods.front());
  beat_periods.insert(beat_periods.end(), periods.begin(), periods.end());
}

// The value of dftype is an offset from kHighFrequencyContent, so its names must follow the order
// of the enum from there.
std::vector<ParamInfo> BeatTracker::describeParameters() {
  // clang-format off
  return {
      {"method", "Beat Tracking Method", "Basic method to use ", "", 0, 1, 1, true, 1, {"Old", "New"}},
      {"dftype", "Onset Detection Function Type", "Method used to calculate the onset detection function",
       "", 0, 4, 3, true, 1,
       {"High-Frequency Content", "Spectral Difference", "Phase Deviation", "Complex Domain", "Broadband Energy Rise"}},
      {"whiten", "Adaptive Whitening", "Normalize frequency bin magnitudes relative to recent peak levels",
       "", 0, 1, 0, true, 1, {}},
      {"alpha", "Alpha", "Inertia - Flexibility Trade Off", "", 0.1f, 0.99f, 0.9f, false, 0, {}},
      {"inputtempo", "Tempo Hint", "User-defined tempo on which to centre the tempo preference function",
       "BPM", 50, 250, 120, true, 1, {}},
      {"constraintempo", "Constrain Tempo",
       "Constrain more tightly around the tempo hint, using a Gaussian weighting instead of Rayleigh",
       "", 0, 1, 0, true, 1, {}},
  };
  // clang-format on
}

float BeatTracker::readParameter(std::string_view name) const {
  if (name == "method") return static_cast<float>(method_);
  if (name == "dftype") return static_cast<float>(detection_type_ - kHighFrequencyContent);
  if (name == "whiten") return whitening_;
  if (name == "alpha") return static_cast<float>(alpha_);
  if (name == "inputtempo") return static_cast<float>(input_tempo_bpm_);
  if (name == "constraintempo") return constrain_tempo_;
  return 0;
}

// Alpha, the tempo hint and its constraint are read when getRemainingFeatures runs, so they also
// apply to frames already collected. They are stored without a range check.
void BeatTracker::writeParameter(std::string_view name, float value) {
  if (name == "method") method_ = Nearest(value);
  if (name == "dftype") {
    const int32_t index = Nearest(value);
    // Checked before the cast, so that the enum does not receive an unknown value: 1.4 selects
    // index 1, while 7 falls back to the complex difference.
    const bool known = index >= 0 && index <= kBroadbandEnergyRise - kHighFrequencyContent;
    detection_type_ = known ? static_cast<DetectionType>(kHighFrequencyContent + index) : kComplexSpectralDifference;
  }
  if (name == "whiten") whitening_ = value > 0.5f;
  if (name == "alpha") alpha_ = value;
  if (name == "inputtempo") input_tempo_bpm_ = value;
  if (name == "constraintempo") constrain_tempo_ = value > 0.5f;
}

uint32_t BeatTracker::preferredStepSize() const {
  constexpr float kStepSeconds = 0.01161f;
  // Truncates to whole samples: 44100 Hz gives 512.001 and so 512, and 48000 Hz gives 557. The
  // small addend keeps a product just under a whole number from losing a sample. Before initialise
  // the rate is 0, and so is the result.
  return static_cast<uint32_t>(std::max(0.0, sample_rate_hz_ * kStepSeconds + 0.0001));
}

}  // namespace varadid
