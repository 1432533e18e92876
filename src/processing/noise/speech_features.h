#pragma once

#include <array>
#include <cstdint>

#include "processing/noise/spectrum.h"

namespace vozerididozirar::fixed_ns {

/// How often a feature took each value since the thresholds were last tuned.
class FeatureHistogram {
 public:
  static constexpr int kSlots = 1000;

  /// Positions count half slots, so that slot i has its centre at 2i + 1.
  struct Peak {
    uint32_t position = 0;
    int32_t weight = 0;
  };

  void Count(uint64_t slot) {
    if (slot < kSlots) ++counts_[slot];
  }
  void Clear() { counts_ = {}; }
  int32_t operator[](int slot) const { return counts_[slot]; }

  /// The highest slot, joined with the runner-up if that is its close neighbour.
  Peak MainPeak() const;

 private:
  std::array<int16_t, kSlots> counts_{};
};

// Three features each say how much a frame looks like speech, from 0 to 1 in Q14, by where they stand against a
// threshold. The thresholds are tuned from the features' histograms, which also show whether a feature is of any use.

/// The likelihood ratio of speech to noise, smoothed per bin and averaged.
class LikelihoodFeature {
 public:
  explicit LikelihoodFeature(FrameSizes sizes);

  /// `post_snr_q11` is measured; `prior_term_q11` is 1 + 2 times the expected SNR.
  void Update(const PerBin<uint32_t>& post_snr_q11, const PerBin<uint32_t>& prior_term_q11);
  void Count() { histogram_.Count(static_cast<uint32_t>(value_)); }
  /// False when the feature hardly varied: then all was noise.
  bool Tune();
  int32_t IndicatorQ14() const;

  const PerBin<int32_t>& log_ratios_q12() const { return log_ratios_q12_; }

 private:
  FrameSizes sizes_;
  PerBin<int32_t> log_ratios_q12_{};
  int32_t sum_q12_ = 0;
  int32_t threshold_;  // For the sum.
  int32_t value_;      // In histogram slots.
  FeatureHistogram histogram_;
};

/// The geometric over the arithmetic mean of the magnitudes: noise is flat, voiced speech is not.
class FlatnessFeature {
 public:
  void Update(const Spectrum& spectrum);
  void Count() { histogram_.Count((value_q10_ * 5) >> 8); }
  /// False when the feature showed no clear noise value.
  bool Tune();
  int32_t IndicatorQ14() const;

 private:
  int32_t value_q10_ = 20480;
  int32_t threshold_ = 20480;
  FeatureHistogram histogram_;
};

/// The part of a spectrum's variance that the spectrum of the pauses does not explain, relative to the mean energy.
class DifferenceFeature {
 public:
  explicit DifferenceFeature(FrameSizes sizes) : sizes_(sizes) {}

  /// `pause_magnitudes` have the previous frame's format.
  void Update(const Spectrum& spectrum, const PerBin<int32_t>& pause_magnitudes, int frame_index);
  void Count();
  /// False when the feature is of no use, which it never is unless the input `fluctuated`.
  bool Tune(bool fluctuated);
  int32_t IndicatorQ14() const;

 private:
  void Renormalise();

  FrameSizes sizes_;
  uint32_t value_ = 50;
  uint32_t threshold_ = 50;
  uint32_t mean_energy_ = 0;
  uint32_t start_up_energy_sum_ = 0;
  uint32_t period_energy_sum_ = 0;
  FeatureHistogram histogram_;
};

/// The frames between two tunings.
inline constexpr int kTuningPeriodFrames = 512;

}  // namespace vozerididozirar::fixed_ns
