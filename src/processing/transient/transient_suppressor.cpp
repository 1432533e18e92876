#include "processing/transient/transient_suppressor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

#include "processing/audio_format.h"
#include "signal/real_dft.h"
#include "signal/siglib_random.h"
#include "system/log.h"

namespace vozerididozirar {
namespace {

// The bins that hold most of a voice.
constexpr int kFirstVoiceBin = 3;
constexpr int kEndVoiceBin = 60;

/// 0 for a rate that is not supported.
int AnalysisLength(int rate_hz) {
  for (const auto& [rate, length] : {std::pair{8000, 128}, {16000, 256}, {32000, 512}, {48000, 1024}}) {
    if (rate == rate_hz) return length;
  }
  return 0;
}

/// Sine slopes round a flat top, so that its square adds up to 1 when it advances by `hop`. At most two overlap: a
/// length beyond two hops is padded with zeros.
std::vector<float> MakeWindow(int length, int hop) {
  const int slope = std::min(length - hop, hop);
  const int padding = (length - hop - slope) / 2;
  std::vector<float> window(length);
  for (int i = 0; i < length; ++i) {
    const int from_edge = std::clamp(std::min(i, length - i) - padding, 0, slope);
    window[i] = static_cast<float>(std::sin(std::numbers::pi / 2 * from_edge / slope));
  }
  return window;
}

/// How far above the voice bins' mean a peak may be and still count as a click: next to nothing among those bins.
std::vector<float> MakeMeanFactors(int bins) {
  constexpr float kHeight = 10;
  constexpr float kUpperSlope = 0.3f;
  std::vector<float> factors(bins);
  for (int i = 0; i < bins; ++i) {
    factors[i] = kHeight / (1 + std::exp(kUpperSlope * static_cast<float>(kEndVoiceBin - i))) +
                 kHeight / (1 + std::exp(static_cast<float>(i - kFirstVoiceBin)));
  }
  return factors;
}

}  // namespace

int TransientSuppressor::Setup(int rate_hz, int detection_rate_hz, int channels) {
  const int length = AnalysisLength(rate_hz);
  if (length == 0 || AnalysisLength(detection_rate_hz) == 0 || channels < 1) return -1;
  const int bins = length / 2 + 1;

  *this = TransientSuppressor();
  detector_ = std::make_unique<KeyClickDetector>(detection_rate_hz);
  frames_ = ChunkFrames(rate_hz);
  detection_frames_ = ChunkFrames(detection_rate_hz);
  analysis_length_ = length;
  channels_.assign(channels, {std::vector<float>(length), std::vector<float>(length), std::vector<float>(bins)});
  window_ = MakeWindow(length, frames_);
  mean_factor_ = MakeMeanFactors(bins);
  dft_work_area_.resize(2 + static_cast<size_t>(std::sqrt(length)));
  dft_tables_.resize(length / 2);
  spectrum_.resize(length + 2);
  magnitudes_.resize(bins);
  return 0;
}

int TransientSuppressor::Process(float* samples, int frames, int channels, const float* detection, int detection_frames,
                                 const float* keyboard, int keyboard_frames, float voice_probability,
                                 bool key_pressed) {
  const bool as_set_up =
      frames == frames_ && channels == std::ssize(channels_) && detection_frames == detection_frames_;
  const bool is_probability = voice_probability >= 0 && voice_probability <= 1;
  if (!samples || !detector_ || !as_set_up || !is_probability) return -1;
  // The first channel can stand in only if it is long enough.
  if (!detection && detection_frames > frames) return -1;

  TrackKeyPresses(key_pressed);
  TakeChunk(samples);
  if (detection_on_) {
    ChooseRestoration(voice_probability);
    const float likelihood =
        detector_->Detect(detection ? detection : samples, detection_frames, keyboard, keyboard_frames);
    if (likelihood < 0) return -1;
    SmoothDetection(likelihood);
    for (Channel& channel : channels_) Resynthesise(channel);
  }
  for (const Channel& channel : channels_) {
    samples = std::copy_n((suppression_on_ ? channel.overlap : channel.history).begin(), frames_, samples);
  }
  return 0;
}

void TransientSuppressor::TrackKeyPresses(bool key_pressed) {
  constexpr int kChunksPerPress = 100;  // How long one press is remembered.
  constexpr int kChunksUntilIdle = 400;
  if (key_pressed) {
    key_press_counter_ += kChunksPerPress;
    chunks_since_key_press_ = 0;
    detection_on_ = true;
  }
  key_press_counter_ = std::max(key_press_counter_ - 1, 0);

  if (key_press_counter_ > kChunksPerPress) {
    if (!suppression_on_) RAVO_LOG(Info) << "[ts] Transient suppression is now enabled.";
    suppression_on_ = true;
    key_press_counter_ = 0;
  }
  if (detection_on_ && ++chunks_since_key_press_ > kChunksUntilIdle) {
    if (suppression_on_) RAVO_LOG(Info) << "[ts] Transient suppression is now disabled.";
    detection_on_ = suppression_on_ = false;
    key_press_counter_ = 0;
  }
}

void TransientSuppressor::TakeChunk(const float* samples) {
  for (Channel& channel : channels_) {
    std::copy_n(samples, frames_, std::shift_left(channel.history.begin(), channel.history.end(), frames_));
    samples += frames_;
    if (detection_on_)
      std::fill_n(std::shift_left(channel.overlap.begin(), channel.overlap.end(), frames_), frames_, 0);
  }
}

void TransientSuppressor::ChooseRestoration(float voice_probability) {
  // Hard restoration would damage speech, so it is entered slowly and left at once.
  constexpr float kLeastVoice = 0.02f;
  constexpr int kChunksToLeaveHard = 3;
  constexpr int kChunksToEnterHard = 80;
  const bool unvoiced = voice_probability < kLeastVoice;
  if (unvoiced == hard_restoration_ ||
      ++chunks_since_voice_change_ > (hard_restoration_ ? kChunksToLeaveHard : kChunksToEnterHard)) {
    hard_restoration_ = unvoiced;
    chunks_since_voice_change_ = 0;
  }
}

void TransientSuppressor::SmoothDetection(float likelihood) {
  // Follows a click at once, and lets go slowly enough to cover its ringing.
  const float memory = detector_->reference_in_use() ? 0.6f : 0.1f;
  smoothed_detection_ =
      likelihood >= smoothed_detection_ ? likelihood : likelihood * (1 - memory) + smoothed_detection_ * memory;
}

void TransientSuppressor::Resynthesise(Channel& channel) {
  const int length = analysis_length_;
  for (int i = 0; i < length; ++i) spectrum_[i] = channel.history[i] * window_[i];
  Transform(1);
  spectrum_[length] = std::exchange(spectrum_[1], 0.0f);
  spectrum_[length + 1] = 0;
  for (size_t bin = 0; bin < magnitudes_.size(); ++bin) {
    magnitudes_[bin] = std::abs(spectrum_[2 * bin]) + std::abs(spectrum_[2 * bin + 1]);
  }

  std::vector<float>& mean = channel.spectral_mean;
  if (suppression_on_) hard_restoration_ ? RestoreHard(mean) : RestoreSoft(mean);
  for (size_t bin = 0; bin < mean.size(); ++bin) mean[bin] = 0.5f * mean[bin] + 0.5f * magnitudes_[bin];

  spectrum_[1] = spectrum_[length];
  Transform(-1);
  const float scale = 2.0f / static_cast<float>(length);
  for (int i = 0; i < length; ++i) channel.overlap[i] += spectrum_[i] * window_[i] * scale;
}

/// Without speech to protect, peaks give way to noise at the level of the mean.
void TransientSuppressor::RestoreHard(std::span<const float> mean) {
  const float depth = 1 - std::pow(1 - smoothed_detection_, detector_->reference_in_use() ? 200.0f : 50.0f);
  for (size_t bin = 0; bin < mean.size(); ++bin) {
    if (magnitudes_[bin] <= mean[bin] || magnitudes_[bin] <= 0) continue;
    const float phase = 2 * std::numbers::pi_v<float> * static_cast<float>(SigLib_RandomUniform(&seed_)) / INT16_MAX;
    const float noise = depth * mean[bin];
    spectrum_[2 * bin] = (1 - depth) * spectrum_[2 * bin] + noise * std::cos(phase);
    spectrum_[2 * bin + 1] = (1 - depth) * spectrum_[2 * bin + 1] + noise * std::sin(phase);
    magnitudes_[bin] -= depth * (magnitudes_[bin] - mean[bin]);
  }
}

/// Scales peaks down and keeps their phase. Those that may be a voice are spared, unless a reference vouches for the
/// click.
void TransientSuppressor::RestoreSoft(std::span<const float> mean) {
  const float voice_mean =
      std::accumulate(&magnitudes_[kFirstVoiceBin], &magnitudes_[kEndVoiceBin], 0.0f) / (kEndVoiceBin - kFirstVoiceBin);
  for (size_t bin = 0; bin < mean.size(); ++bin) {
    const float magnitude = magnitudes_[bin];
    if (magnitude <= mean[bin] || magnitude <= 0) continue;
    if (!detector_->reference_in_use() && magnitude >= voice_mean * mean_factor_[bin]) continue;
    magnitudes_[bin] = magnitude - smoothed_detection_ * (magnitude - mean[bin]);
    const float ratio = magnitudes_[bin] / magnitude;
    spectrum_[2 * bin] *= ratio;
    spectrum_[2 * bin + 1] *= ratio;
  }
}

void TransientSuppressor::Transform(int direction) {
  SplitRadix_RealDft(analysis_length_, direction, spectrum_.data(), dft_work_area_.data(), dft_tables_.data());
}

}  // namespace vozerididozirar
