#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "signal/delay_estimator.h"

namespace varadid {

/// The work area of a 128-point transform, whose tables are built on first use.
struct SpectrumDelayFft {
  static constexpr int kSize = 128;

  std::array<int, kSize / 2> work_area{};
  std::array<float, kSize / 2> tables{};
};

/// Measures how late a far-end signal comes back in a near-end signal, both mono at 16 kHz, up to about 800 ms.
/// The estimate is renewed with each second of near end, from the median of that second. For one thread at a time.
class SpectrumDelayEstimator {
 public:
  /// At any rate but 16000 Hz it ignores what it is given.
  SpectrumDelayEstimator(int sample_rate_hz, int unused);

  /// The far end only queues; adding near end analyses as much as both have. A word holds a float sample's bits.
  void AddFarSamples(const int16_t* samples, int count);
  void AddFarWords(const uint32_t* words, int count);
  void AddNearSamples(const int16_t* samples, int count);
  void AddNearWords(const uint32_t* words, int count);

  /// The estimate less a margin of 16 ms, so that it errs on the short side; 0 while there is none.
  int DelayMs() const;

  /// Drops the estimate and what is queued.
  void Reset();

 private:
  static constexpr int kHistoryHops = 215;

  void OnNearAdded(int count);
  void AnalyzeQueued();
  void AnalyzeFarBlock(const float* block);
  void AnalyzeNearBlock(const float* block);
  int MedianDelayMs() const;

  vozerididozirar::ScopedDelayEstimatorFar far_part_;
  vozerididozirar::ScopedDelayEstimator estimator_;
  bool failed_ = true;
  std::array<int32_t, kHistoryHops> histogram_{};
  int64_t samples_since_estimate_ = 0;
  int32_t estimate_ms_ = -1;
  std::vector<float> far_queue_;
  std::vector<float> near_queue_;
  SpectrumDelayFft far_fft_;
  SpectrumDelayFft near_fft_;
};

}  // namespace varadid
