#pragma once

#include <array>

namespace varadid {

/// A second-order band-pass filter: y[n] = alpha (x[n] - x[n-2]) + gamma y[n-1] - beta y[n-2].
struct EqBandFilter {
  float beta = 0;
  float alpha = 0;
  float gamma = 0;
};

/// The filters of a graphic equaliser at one sample rate, from the lowest band up.
struct EqBandTable {
  static constexpr int kMaxBands = 31;

  std::array<EqBandFilter, kMaxBands> filters{};
  int band_count = 0;
};

/// The table of 15, 25 or 31 bands, or else that of 10, whose `variant` has most of its bands in the treble.
/// 11025 and 22050 Hz have only one table, of 10 bands; any rate but those and 48000 Hz counts as 44100 Hz.
/// The first call, from whichever thread, computes them all.
const EqBandTable& ChooseEqBandTable(int sample_rate_hz, int band_count, bool variant);

}  // namespace varadid
