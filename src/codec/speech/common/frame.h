#pragma once

#include <array>
#include <cstdint>
#include <numeric>

/// What the encoder and the decoder agree on about a frame.
namespace varadid::speech {

inline constexpr int kFrameMs = 20;
inline constexpr int kSubframes = 4;
inline constexpr int kSubframeMs = kFrameMs / kSubframes;

inline constexpr std::array<int, 4> kInternalRatesKhz = {8, 12, 16, 24};
inline constexpr int kMaxRateKhz = kInternalRatesKhz.back();
inline constexpr int kMaxFrameLength = kFrameMs * kMaxRateKhz;
inline constexpr int kMaxSubframeLength = kSubframeMs * kMaxRateKhz;

inline constexpr int kNarrowbandLpcOrder = 10;
inline constexpr int kMaxLpcOrder = 16;
inline constexpr int kLtpTaps = 5;
inline constexpr int kLtpHalfSpan = kLtpTaps / 2;  ///< Taps on each side of the lag.

inline constexpr int kMinLagMs = 2;
inline constexpr int kMaxLagMs = 18;
inline constexpr int kInitialLag = 100;  ///< Stands in for the previous lag after a change of rate.

/// The interpolation factor that gives both halves of a frame the same prediction filter.
inline constexpr int kNoInterpolationQ2 = 4;

enum SignalType : int32_t { kVoiced = 0, kUnvoiced = 1 };

template <typename T>
using PerSubframe = std::array<T, kSubframes>;
using Nlsfs = std::array<int32_t, kMaxLpcOrder>;    ///< Normalised line spectral frequencies, Q15.
using LpcQ12 = std::array<int16_t, kMaxLpcOrder>;   ///< Predicts x[n] as the sum of a[k] x[n - 1 - k].
using WideLpc = std::array<int32_t, kMaxLpcOrder>;  ///< The same, in the format that a variable's name gives.
using LtpTapsQ14 = std::array<int16_t, kLtpTaps>;   ///< The first tap is the one with the shortest lag.

/// The gain of a long-term predictor.
constexpr int32_t TapSumQ14(const LtpTapsQ14& taps_q14) { return std::accumulate(taps_q14.begin(), taps_q14.end(), 0); }

/// The position of an internal rate in kInternalRatesKhz.
constexpr int RateIndex(int rate_khz) { return rate_khz == kMaxRateKhz ? 3 : (rate_khz - 8) / 4; }

/// The sizes that follow from the internal rate; all 0 until one is chosen.
struct FrameGeometry {
  void SetGeometry(int rate_khz) {
    internalRateKhz = rate_khz;
    frameLength = kFrameMs * rate_khz;
    subframeLength = kSubframeMs * rate_khz;
    lpcOrder = rate_khz == 8 ? kNarrowbandLpcOrder : kMaxLpcOrder;
  }

  int32_t internalRateKhz;
  int32_t frameLength;
  int32_t subframeLength;
  int32_t lpcOrder;
};

/// What turns a frame's pulses into sound.
struct FrameParameters {
  bool voiced() const { return signalType == kVoiced; }
  bool interpolated() const { return nlsfInterpQ2 < kNoInterpolationQ2; }

  /// The long-term history is a prediction residual, so it is derived anew whenever the prediction filter changes.
  bool RewhitensAt(int subframe) const { return subframe == 0 || (subframe == 2 && interpolated()); }

  /// How far the reconstruction levels lie above the whole numbers.
  int32_t QuantizationOffsetQ10() const {
    constexpr int32_t kOffsetsQ10[2][2] = {{32, 100}, {100, 256}};
    return kOffsetsQ10[signalType][quantOffsetType];
  }

  SignalType signalType;
  int32_t quantOffsetType;
  int32_t seed;  ///< Of the dither, 0 to 3.
  int32_t nlsfInterpQ2;
  int32_t ltpPeriodicityIndex;  ///< Which codebook the long-term taps come from.
  int32_t ltpScaleQ14;          ///< Weakens the prediction from the previous packet, which may have been lost.
  PerSubframe<int32_t> pitchLags;
  PerSubframe<int32_t> gainsQ16;
  PerSubframe<LtpTapsQ14> ltpCoefQ14;
  std::array<LpcQ12, 2> predCoefQ12;  ///< For the first and the second half of the frame.
};

}  // namespace varadid::speech
