#pragma once

#include <array>
#include <cstdint>

namespace vozerididozirar::preproc {

/// How the stages cut up the signal at one rate, in samples.
struct RateLayout {
  int32_t rate_hz;
  int block;      ///< 10 ms.
  int sub_frame;  ///< What the echo core takes in and gives out at a time.
  int partition;  ///< What the echo filter works on, and the unit of delay.
  int noise_fft_size;
};

inline constexpr int kMaxBlock = 320;

inline constexpr std::array<RateLayout, 3> kRateLayouts = {{
    {8000, 80, 80, 64, 128},
    {16000, 160, 80, 64, 256},
    {32000, 320, 160, 128, 512},
}};

/// Null for a rate at which the pre-processor does not work.
constexpr const RateLayout* FindRateLayout(int32_t rate_hz) {
  for (const RateLayout& layout : kRateLayouts) {
    if (layout.rate_hz == rate_hz) return &layout;
  }
  return nullptr;
}

}  // namespace vozerididozirar::preproc
