#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "signal/fixed_point.h"

/// The parts of the fixed-point noise suppressor. Every frame is scaled up to fill 16 bits before it is transformed, so
/// spectra come with the Q format that they happen to have.
namespace vozerididozirar::fixed_ns {

inline constexpr int kMaxFftLength = 256;
inline constexpr int kMaxBins = kMaxFftLength / 2 + 1;

inline constexpr int32_t kOneQ11 = 1 << 11;
inline constexpr int32_t kOneQ13 = 1 << 13;
inline constexpr int32_t kOneQ14 = 1 << 14;

/// For this many frames the noise estimate leans on a parametric model.
inline constexpr int kShortStartUpFrames = 50;
/// After this many frames the quantile trackers have seen a full period.
inline constexpr int kLongStartUpFrames = 200;

template <typename T>
using PerBin = std::array<T, kMaxBins>;

template <typename T>
constexpr PerBin<T> EveryBin(T value) {
  PerBin<T> bins;
  bins.fill(value);
  return bins;
}

struct FrameSizes {
  int stages;  ///< log2 of the transform's length.
  int block;   ///< New samples per frame.

  constexpr int fft_length() const { return 1 << stages; }
  constexpr int overlap() const { return fft_length() - block; }
  constexpr int last_bin() const { return fft_length() / 2; }
  constexpr int bins() const { return last_bin() + 1; }
  constexpr bool narrow() const { return stages == 7; }
};
inline constexpr FrameSizes kNarrowBandSizes = {.stages = 7, .block = 80};
inline constexpr FrameSizes kWideBandSizes = {.stages = 8, .block = 160};

/// The magnitudes of one frame.
struct Spectrum {
  FrameSizes sizes;
  int norm;  ///< The left shift that the frame was given.
  PerBin<uint16_t> magnitudes;
  uint32_t sum;
  uint32_t energy;

  /// The Q format of the magnitudes.
  int q() const { return norm - sizes.stages; }
  /// The mean energy of a bin, without the frame's scaling.
  uint32_t plain_energy() const { return ShiftRight(energy, 2 * norm + sizes.stages - 1); }
};

/// Noise magnitudes in Q(`q`).
struct NoiseSpectrum {
  PerBin<uint32_t> magnitudes;
  int q;
};

/// How hard to suppress.
struct Policy {
  int32_t overdrive_q8;  ///< The noise is taken to be this much stronger than estimated.
  int32_t lowest_gain_q14;
  bool corrects_energy;
};

constexpr uint32_t SaturateU32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

/// Changes a value's Q format by `shift` bits, up or down. After a sudden drop in level the formats of two spectra can
/// be too far apart for 32 bits; what does not fit must stay large rather than wrap.
constexpr uint32_t Rescale(uint32_t value, int shift) {
  return SaturateU32(ShiftLeft(uint64_t{value}, std::min(shift, 32)));
}

/// log2 in Q8, with 0 for 0.
constexpr int32_t LogMagnitudeQ8(uint32_t magnitude) { return magnitude == 0 ? 0 : Log2Q8(magnitude); }

}  // namespace vozerididozirar::fixed_ns
