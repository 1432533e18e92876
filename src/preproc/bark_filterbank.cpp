/*
 * Places each bin between two neighbouring Bark bands once, at construction, and stores its weight
 * for either side. ToBands and ToBins then walk the same ranges with the same weights. The two
 * weights of a bin add up to 1, so ToBands keeps the total power, apart from rounding.
 */
#include "preproc/bark_filterbank.h"

#include <algorithm>
#include <cmath>

namespace vozerididozirar::preproc {
namespace {

double HzToBark(double hz) { return 13.1 * std::atan(0.00074 * hz) + 2.24 * std::atan(1.85e-8 * hz * hz) + 1e-4 * hz; }

}  // namespace

BarkFilterbank::BarkFilterbank(int32_t rate_hz, int bins) {
  const double nyquist_hz = rate_hz / 2.0;
  const double spacing = HzToBark(nyquist_hz) / (kBarkBands - 1);
  for (int k = 0; k < bins; ++k) {
    // The last bin repeats the one before it, which also keeps every position below the last band's centre.
    const double position = HzToBark(std::min(k, bins - 2) * nyquist_hz / (bins - 1)) / spacing;
    const int left_band = static_cast<int>(position);
    right_weight_[k] = static_cast<float>(position - left_band);
    left_weight_[k] = 1 - right_weight_[k];
    // Later bins overwrite this for the bands above them. A band interval without bins thus ends
    // up empty, and the last entry equals the bin count.
    std::fill(first_bin_.begin() + left_band + 1, first_bin_.end(), k + 1);
  }
}

BandValues BarkFilterbank::ToBands(const BinValues& bins) const {
  BandValues bands{};
  for (int b = 0; b + 1 < kBarkBands; ++b) {
    float left = 0;
    float right = 0;
    for (int k = first_bin_[b]; k < first_bin_[b + 1]; ++k) {
      left += left_weight_[k] * bins[k];
      right += right_weight_[k] * bins[k];
    }
    bands[b] += left;
    // Assigned, as nothing has reached this band yet; the next round adds its left share.
    bands[b + 1] = right;
  }
  return bands;
}

BinValues BarkFilterbank::ToBins(const BandValues& bands) const {
  BinValues bins{};
  for (int b = 0; b + 1 < kBarkBands; ++b) {
    for (int k = first_bin_[b]; k < first_bin_[b + 1]; ++k) {
      bins[k] = bands[b] * left_weight_[k] + bands[b + 1] * right_weight_[k];
    }
  }
  return bins;
}

}  // namespace vozerididozirar::preproc
