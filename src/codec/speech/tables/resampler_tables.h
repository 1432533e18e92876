#pragma once

#include <array>
#include <cstdint>

/// The resampler's filters. tools/speech_tables designs them and writes generated/resampler_tables.cpp.
namespace varadid::speech {

struct RateRatio {
  int out;  ///< Also the number of phases at which the output falls between input samples.
  int in;
};

inline constexpr int kDownFirTaps = 12;
inline constexpr int kMaxDownFirPhases = 3;

/// Two poles that sharpen the band edge, and a symmetric polyphase FIR filter. A row holds the first half of a phase;
/// the second half is the row of the mirrored phase, backwards.
struct DownFirFilter {
  std::array<int16_t, 2> arQ14;
  int16_t tapsQ14[kMaxDownFirPhases][kDownFirTaps / 2];
};

inline constexpr std::array<RateRatio, 5> kDownFirRatios = {{{3, 4}, {2, 3}, {1, 2}, {3, 8}, {1, 3}}};
extern const DownFirFilter kDownFirFilters[kDownFirRatios.size()];

/// A fourth-order low-pass that goes before the interpolation from 44.1 kHz downwards.
struct Arma4Filter {
  /// (1 + b1/z + 1/z^2) / (1 + a1/z + a2/z^2).
  struct Section {
    int16_t b1Q14;
    int16_t minusA1Q14;
    int16_t minusA2Q14;
  } sections[2];
  int16_t gainQ16;
};

inline constexpr std::array<RateRatio, 5> kArma4Ratios = {{{80, 441}, {120, 441}, {160, 441}, {240, 441}, {320, 441}}};
extern const Arma4Filter kArma4Filters[kArma4Ratios.size()];

inline constexpr int kInterpolationPhases = 144;
inline constexpr int kInterpolationTaps = 6;

/// Fractional delays, stored in mirrored halves like the rows of a DownFirFilter.
extern const int16_t kInterpolationQ15[kInterpolationPhases][kInterpolationTaps / 2];

}  // namespace varadid::speech
