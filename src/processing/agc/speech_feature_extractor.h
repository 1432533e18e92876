#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "processing/agc/analysis/band_split.h"
#include "processing/agc/analysis/pitch_analysis.h"
#include "processing/agc/rational_filter.h"

namespace vozerididozirar {

/// What is known about up to kMaxFrames frames of 10 ms.
struct SpeechFeatures {
  static constexpr int kMaxFrames = 4;
  using PerFrame = std::array<double, kMaxFrames>;

  PerFrame log_pitch_gain{};
  PerFrame pitch_hz{};
  PerFrame spectral_peak_hz{};  ///< The lowest resonance.
  PerFrame rms{};
  int frame_count = 0;
  bool silence = false;  ///< A frame was next to silent, and only the RMS values are set.
};

/// Gathers three 10 ms chunks at 16 kHz and then describes them all.
class SpeechFeatureExtractor {
 public:
  static constexpr int kRateHz = 16000;
  static constexpr int kChunkSamples = 160;

  SpeechFeatureExtractor();

  /// The frame count is 0 while it is gathering. 0, or -1 unless there are kChunkSamples.
  int Extract(const int16_t* chunk, int length, SpeechFeatures* features);

 private:
  static constexpr int kFrames = kSpeechBlockSamples / kChunkSamples;
  static constexpr int kPastSamples = 80;
  static constexpr int kWindowSamples = kPastSamples + kChunkSamples;
  static constexpr int kLpcOrder = 16;
  static constexpr int kDftSize = 512;

  using Predictor = std::array<double, kLpcOrder + 1>;

  void MeasureLevels(SpeechFeatures& features) const;
  void AnalysePitch(SpeechFeatures& features);
  Predictor FitPredictor(int frame) const;
  double FirstResonanceHz(const Predictor& predictor);

  std::array<double, kWindowSamples> window_;
  Predictor lag_weights_;
  std::array<int, 2 + 16> dft_work_area_{};  // 16 is the root of half the size.
  std::array<float, kDftSize / 2> dft_tables_{};

  std::array<float, kPastSamples + kSpeechBlockSamples> audio_{};
  int buffered_ = kPastSamples;
  double last_log_gain_ = -2;
  double last_lag_ = 50;
  PitchAnalysisState pitch_;
  AnalysisBankState bank_;
  std::unique_ptr<RationalFilter> high_pass_;
};

}  // namespace vozerididozirar
