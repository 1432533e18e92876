/*
 * Feeds a sliding window of the first channel to the beat tracker, 10 ms per call, and counts the
 * calls since the last beat. The audio itself is left unchanged. A new rate or channel count
 * rebuilds window and tracker before any sample is stored.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "effects/beat/beat_tracker.h"
#include "effects/effect_base.h"
#include "effects/effects.h"

namespace varadid {
namespace {

/// About 20 ms; 0 for a rate that is not served.
uint32_t WindowLength(int sample_rate_hz) {
  switch (sample_rate_hz) {
    case 16000:
      return 256;
    case 32000:
      return 512;
    case 44100:
    case 48000:
      return 1024;
    default:
      return 0;
  }
}

class MyBeatTracker final : public EffectBase<IBeatTracker> {
 public:
  int Process(int16_t* samples, int count, int sample_rate_hz, int channels, int /*bits_per_sample*/) override {
    // Only the first 10 ms of a call are read, 441 frames at 44100 Hz; a shorter block is refused.
    const int hop = sample_rate_hz / 100;
    if (!IsEnabled() || !samples || WindowLength(sample_rate_hz) == 0 || channels < 1 || count / channels < hop) {
      return 0;
    }
    if (sample_rate_hz != sample_rate_hz_ || channels != channels_) {
      sample_rate_hz_ = sample_rate_hz;
      channels_ = channels;
      Rebuild();
    }

    // The hop is shorter than the window at each served rate, so older samples remain and newest
    // points at the last hop places.
    const auto newest = std::shift_left(window_.begin(), window_.end(), hop);
    for (int i = 0; i < hop; ++i) newest[i] = samples[i * channels];
    if (tracker_.process(window_.data())) {
      blocks_since_beat_ = 0;
    } else if (blocks_since_beat_ >= 0 && blocks_since_beat_ < INT32_MAX) {
      ++blocks_since_beat_;
    }
    return 0;
  }

  void Reset() override {
    if (IsEnabled() && IsCreated()) Rebuild();
  }

  bool IsCreated() override { return !window_.empty(); }
  int GetFramesSinceBeat() override { return blocks_since_beat_; }

  void SetHistoryWeight(double weight) override {
    // The tracker hands its weights to the live estimator on initialise, so once running, a change
    // waits for the next Rebuild. Values out of range are ignored.
    if (weight >= 0 && weight <= 2) tracker_.set_history_weight(weight);
  }

  void SetPeriodWeightScale(double scale) override {
    if (scale >= 1 && scale <= 10) tracker_.set_period_weight_scale(scale);
  }

 private:
  void Rebuild() {
    window_.assign(WindowLength(sample_rate_hz_), 0);
    tracker_.initialise(static_cast<float>(sample_rate_hz_), 1, sample_rate_hz_ / 100, WindowLength(sample_rate_hz_));
  }

  BeatTracker tracker_;
  std::vector<double> window_;  // The latest samples of the first channel.
  int sample_rate_hz_ = 0;
  int channels_ = 0;
  int blocks_since_beat_ = -1;
};

}  // namespace

IBeatTracker* CreateBeatTracker() { return new (std::nothrow) MyBeatTracker; }

}  // namespace varadid
