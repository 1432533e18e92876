#pragma once

#include <array>
#include <cstdint>

#include "preproc/noise_spectrum.h"

namespace vozerididozirar::preproc {

/// Converts between bins and 24 overlapping triangular bands that are evenly spaced to the ear.
class BarkFilterbank {
 public:
  BarkFilterbank() = default;
  BarkFilterbank(int32_t rate_hz, int bins);

  /// Shares each bin's power between the two bands around it.
  BandValues ToBands(const BinValues& bins) const;
  /// Interpolates each bin's value between the two bands around it.
  BinValues ToBins(const BandValues& bands) const;

 private:
  /// The bins from `first_bin_[b]` up to `first_bin_[b + 1]` lie between the centres of bands b and b + 1.
  std::array<int, kBarkBands> first_bin_{};
  BinValues left_weight_{};
  BinValues right_weight_{};
};

}  // namespace vozerididozirar::preproc
