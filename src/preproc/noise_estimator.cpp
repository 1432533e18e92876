#include "preproc/noise_estimator.h"

#include <algorithm>
#include <cmath>

#include "preproc/vector_math.h"

namespace vozerididozirar::preproc {
namespace {

constexpr int kMaxWaitedFrames = 29;
constexpr float kSignalPower = 60000;
constexpr int kSeedFrames = 4;

constexpr float kMinimumBias = 1.66f;  // How far the mean of noise lies above its minimum.
constexpr float kLevelBias = 1.4f;     // Leaving out what may be speech also leaves out the peaks of the noise.

// A bin holds speech when its power, or its smoothed power, stands this far above the unbiased minimum.
constexpr float kSpeechPowerRatio = 3;
constexpr float kSpeechSmoothedRatio = 1.67f;
// The same for the first search, with the bias included.
constexpr float kRoughPowerRatio = 7.636f;
constexpr float kRoughSmoothedRatio = 2.7722f;

/// Lets a loop choose by arithmetic where a branch would keep it from vectorising.
constexpr float Indicator(bool condition) { return condition ? 1.0f : 0.0f; }

}  // namespace

void NoiseEstimator::MinimumSearch::Average(const BinValues& spectrum, int bins, float keep) {
  for (int k = 0; k < bins; ++k) smoothed[k] = Smooth(smoothed[k], spectrum[k], keep);
}

void NoiseEstimator::MinimumSearch::Search(int bins, bool window_ended) {
  if (window_ended) {
    minimum = window_minimum;
    window_minimum = smoothed;
  }
  for (int k = 0; k < bins; ++k) {
    minimum[k] = std::min(minimum[k], smoothed[k]);
    window_minimum[k] = std::min(window_minimum[k], smoothed[k]);
  }
}

NoiseEstimator::NoiseEstimator(int32_t rate_hz, int bins) : bins_(bins), keep_(rate_hz > 16000 ? 0.9f : 0.95f) {
  floor_noise_.fill(100);
  running_minimum_.fill(1e10f);
}

void NoiseEstimator::Update(const BinValues& power) {
  if (WaitsForSignal(power)) {
    noise_ = power;
    return;
  }
  ++frames_;
  const bool window_ended = ++frames_in_window_ > WindowFrames();
  if (window_ended) frames_in_window_ = 0;

  const BinValues smoothed = SmoothOverFrequency(power);
  if (frames_ <= kSeedFrames) {
    noise_ = level_ = power;
    first_.Start(smoothed);
    second_.Start(smoothed);
  } else {
    first_.Average(smoothed, bins_, keep_);
  }
  first_.Search(bins_, window_ended);
  second_.Average(SpectrumWithoutSpeech(power), bins_, keep_);
  second_.Search(bins_, window_ended);

  const BinValues presence = EstimatePresence(power);
  for (int k = 0; k < bins_; ++k) {
    level_[k] = Smooth(level_[k], power[k], 0.85f + 0.15f * presence[k]);
    noise_[k] = kLevelBias * level_[k];
  }
}

void NoiseEstimator::UpdateFloor(bool echo_present) {
  constexpr float kKeep = 0.9f;
  const BinValues& smoothed = first_.smoothed;
  if (!echo_present) ++frames_without_echo_;
  if (frames_without_echo_ > FloorFrames()) {
    for (int k = 0; k < bins_; ++k) floor_noise_[k] = Smooth(floor_noise_[k], running_minimum_[k], kKeep);
    running_minimum_ = smoothed;
    frames_without_echo_ = 0;
  }
  for (int k = 0; k < bins_; ++k) {
    floor_noise_[k] = std::min(floor_noise_[k], Smooth(floor_noise_[k], smoothed[k], kKeep));  // It can only fall here.
    running_minimum_[k] = std::min(running_minimum_[k], smoothed[k]);
  }
}

/// A device often starts with near silence, which as a first minimum would hold the estimate down for long.
bool NoiseEstimator::WaitsForSignal(const BinValues& power) {
  return frames_ == 0 && ++waited_frames_ <= kMaxWaitedFrames && Sum(power.data(), bins_) < kSignalPower;
}

/// Short at first, to find the noise quickly; then long enough to outlast a sentence.
int NoiseEstimator::WindowFrames() const {
  if (frames_ < 100) return 30;
  if (frames_ < 500) return 80;
  return frames_ < 2000 ? 150 : 250;
}

int NoiseEstimator::FloorFrames() const {
  if (frames_ < 100) return 30;
  return frames_ < 500 ? 300 : 1000;
}

BinValues NoiseEstimator::SmoothOverFrequency(const BinValues& values) const {
  const int last = bins_ - 1;
  BinValues smoothed{};
  smoothed[0] = 0.5f * values[0] + 0.25f * values[1];
  for (int k = 1; k < last; ++k) smoothed[k] = 0.25f * values[k - 1] + 0.5f * values[k] + 0.25f * values[k + 1];
  smoothed[last] = 0.25f * values[last - 1] + 0.5f * values[last];
  return smoothed;
}

/// Smooths over only the bins that the first search takes for noise. With none of those near, a bin keeps its average.
BinValues NoiseEstimator::SpectrumWithoutSpeech(const BinValues& power) const {
  BinValues is_noise{};
  BinValues noise_power{};
  for (int k = 0; k < bins_; ++k) {
    const float steady = Indicator(first_.smoothed[k] < kRoughSmoothedRatio * first_.minimum[k]);
    is_noise[k] = power[k] < kRoughPowerRatio * first_.minimum[k] ? steady : 0;
  }
  for (int k = 0; k < bins_; ++k) noise_power[k] = is_noise[k] * power[k];
  const BinValues weight = SmoothOverFrequency(is_noise);
  BinValues spectrum = SmoothOverFrequency(noise_power);
  for (int k = 0; k < bins_; ++k) {
    const float alone = Indicator(weight[k] == 0);
    spectrum[k] = (spectrum[k] + alone * second_.smoothed[k]) / (weight[k] + alone);
  }
  return spectrum;
}

/// The chance of speech in each bin. Few bins are in doubt, so only those are collected to pay for an exponential.
BinValues NoiseEstimator::EstimatePresence(const BinValues& power) {
  BinValues presence{};
  BinValues snr;
  BinValues excess_snr;
  BinValues above_minimum;
  for (int k = 0; k < bins_; ++k) {
    const float minimum = kMinimumBias * second_.minimum[k] + kTinyPower;
    const float lasting = Indicator(first_.smoothed[k] / minimum >= kSpeechSmoothedRatio);
    above_minimum[k] = power[k] / minimum;
    presence[k] = above_minimum[k] >= kSpeechPowerRatio ? 1 : lasting;
    snr[k] = power[k] / (noise_[k] + kTinyPower);
    excess_snr[k] = std::max(snr[k] - 1, 0.0f);
  }
  for (int k = 0; k < bins_; ++k) prior_snr_[k] = std::max(Smooth(prior_snr_[k], excess_snr[k], 0.9f), 0.01f);

  std::array<int, kMaxNsBins> doubtful;
  int doubtful_count = 0;
  for (int k = 0; k < bins_; ++k) {
    doubtful[doubtful_count] = k;
    doubtful_count += static_cast<int>(presence[k] == 0) & static_cast<int>(above_minimum[k] > 1);
  }
  for (int i = 0; i < doubtful_count; ++i) {
    const int k = doubtful[i];
    const float absence = (kSpeechPowerRatio - above_minimum[k]) / (kSpeechPowerRatio - 1);
    const float wiener_gain = prior_snr_[k] / (1 + prior_snr_[k]);
    presence[k] = SpeechPresence(absence, prior_snr_[k], std::exp(-snr[k] * wiener_gain));
  }
  return presence;
}

}  // namespace vozerididozirar::preproc
