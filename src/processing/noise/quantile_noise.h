#pragma once

#include <array>
#include <cstdint>

#include "processing/noise/spectrum.h"

namespace vozerididozirar::fixed_ns {

/// Estimates the noise as the lower quartile of each bin's log magnitude, which speech hardly moves.
///
/// A tracker's steps shrink over its period of 200 frames, after which it publishes its estimate and starts again.
/// Three of them run staggered, so that the estimate is never older than a third of a period.
class QuantileNoise {
 public:
  /// `frame_index` counts the frames that were not silent, from 0.
  const NoiseSpectrum& FixedNs_TrackQuantileNoise(const Spectrum& spectrum, int frame_index);

 private:
  struct Tracker {
    void Follow(const PerBin<int16_t>& log_magnitudes_q8, int bins, int32_t log_floor_q8, bool starting);

    int age;  ///< Frames into the period.
    PerBin<int16_t> log_quantiles_q8 = EveryBin<int16_t>(8 << 8);
    PerBin<int16_t> densities_q9 = EveryBin<int16_t>(153);  ///< How closely the magnitudes crowd around the quantile.
  };

  void Publish(const Tracker& tracker, int bins);

  std::array<Tracker, 3> trackers_ = {Tracker{66}, Tracker{133}, Tracker{200}};
  NoiseSpectrum noise_{};
};

}  // namespace vozerididozirar::fixed_ns
