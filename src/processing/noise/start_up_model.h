#pragma once

#include <cstdint>

#include "processing/noise/spectrum.h"

namespace vozerididozirar::fixed_ns {

/// Bridges the first half second, before the quantiles can be trusted: takes all that is heard for noise, fits a pink
/// spectrum to it (or a white one, if it does not fall), and fades out as the real estimators take over.
///
/// Its operations are for frames with an index below kShortStartUpFrames, in the order given here.
class StartUpModel {
 public:
  void Gather(const Spectrum& spectrum, const Policy& policy);
  void BlendNoise(FrameSizes sizes, int frame_index, const Policy& policy, NoiseSpectrum& noise);
  void BlendGains(FrameSizes sizes, int frame_index, PerBin<uint16_t>& gains_q14) const;

 private:
  /// The model's magnitude in one bin.
  struct Estimate {
    uint32_t sum;  ///< Over the frames so far.
    uint32_t mean;
  };

  void FitPinkNoise(const Spectrum& spectrum);
  Estimate EstimateAt(int bin, int frames, int q) const;

  int smallest_norm_ = 15;  // The sums have the format of the loudest frame so far.
  PerBin<uint32_t> magnitude_sums_{};
  uint32_t white_level_sum_ = 0;
  int32_t pink_log_level_sum_q11_ = 0;
  int32_t pink_exponent_sum_q14_ = 0;
  PerBin<uint16_t> gains_q14_{};
};

}  // namespace vozerididozirar::fixed_ns
