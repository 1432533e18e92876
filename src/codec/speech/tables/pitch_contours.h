#pragma once

#include <cstdint>

#include "codec/speech/common/frame.h"

/// How the lags of the four subframes may differ from the frame's lag: a row for each subframe, a column for each
/// contour.
namespace varadid::speech {

inline constexpr int kNarrowbandContours = 11;
inline constexpr int kContours = 34;

// clang-format off
/// For 8 kHz, simplest first.
inline constexpr int8_t kNarrowbandContourOffsets[kSubframes][kNarrowbandContours] = {
    {0,  2, -1, -1, -1,  0,  0,  1,  1,  0,  1},
    {0,  1,  0,  0,  0,  0,  0,  1,  0,  0,  0},
    {0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  0},
    {0, -1,  2,  1,  0,  1,  1,  0,  0, -1, -1},
};

/// For the higher rates, from steeply growing lags to steeply shrinking ones.
inline constexpr int8_t kContourOffsets[kSubframes][kContours] = {
    {-9, -7, -6, -5, -5, -4, -4, -3, -3, -2, -2, -2, -1, -1, -1,  0,  0,
      0,  1,  1,  0,  1,  2,  2,  2,  3,  3,  4,  4,  5,  6,  5,  6,  8},
    {-3, -2, -2, -2, -1, -1, -1, -1, -1,  0,  0, -1,  0,  0,  0,  0,  0,
      0,  1,  0,  0,  0,  1,  1,  0,  1,  1,  2,  1,  2,  2,  2,  2,  3},
    { 3,  3,  2,  2,  2,  2,  1,  2,  1,  1,  0,  1,  1,  0,  0,  0,  1,
      0,  0,  0,  0,  0,  0, -1,  0,  0, -1, -1, -1, -1, -1, -2, -2, -2},
    { 9,  8,  6,  5,  6,  5,  4,  4,  3,  3,  2,  2,  2,  1,  0,  1,  1,
      0,  0,  0, -1, -1, -1, -2, -2, -2, -3, -3, -4, -4, -5, -5, -6, -7},
};
// clang-format on

/// How many lag indices there are at an internal rate.
constexpr int LagCount(int rate_khz) { return (kMaxLagMs - kMinLagMs) * rate_khz + 1; }

constexpr PerSubframe<int32_t> SpeechDec_DecodePitch(int lag_index, int contour_index, int rate_khz) {
  PerSubframe<int32_t> lags{};
  for (int k = 0; k < kSubframes; ++k) {
    const int8_t* offsets = rate_khz == 8 ? kNarrowbandContourOffsets[k] : kContourOffsets[k];
    lags[k] = kMinLagMs * rate_khz + lag_index + offsets[contour_index];
  }
  return lags;
}

}  // namespace varadid::speech
