#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "processing/echo_framing.h"

// Making up for a render clock that runs faster or slower than the capture clock.

namespace vozerididozirar::echo_canceller {

/// Stretches the render signal by linear interpolation, with a lag of one sample.
class DriftResampler {
 public:
  static constexpr float kLowestSkew = -0.5F;
  static constexpr float kHighestSkew = 1;
  static constexpr int kMaxInput = echo_framing::kMaxFramesPerCall * echo_framing::kFrameLength;

  /// Takes 1 + `skew` input samples per output sample. The result is good until the next call.
  std::span<const float> Resample(std::span<const float> input, float skew);

 private:
  float last_sample_ = 0;
  float position_ = 0;                           // Of the next output, counted from `last_sample_`.
  std::array<float, 2 * kMaxInput + 1> output_;  // The lowest skew doubles the length.
};

/// Finds the steady drift in the caller's jittery reports of it.
class SkewEstimator {
 public:
  explicit SkewEstimator(int device_rate_hz) : device_rate_hz_(device_rate_hz) {}

  /// In device samples per call. It is 0 while the first 400 reports are gathered, and then fixed for good. The call
  /// that fixes it gives nothing if no report was believable; the drift then stays 0.
  std::optional<float> Add(int32_t reported);

 private:
  static constexpr int kReports = 400;

  std::optional<float> Estimate() const;

  const int device_rate_hz_;
  std::array<int32_t, kReports> reports_{};
  int count_ = 0;
  std::optional<float> estimate_;
};

}  // namespace vozerididozirar::echo_canceller
