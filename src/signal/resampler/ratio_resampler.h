#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "signal/resampler/siglib_resample.h"

namespace vozerididozirar {

/// The high nibble is the channel count; the low one is 1 for the Insert and Pull interface.
enum RatioResamplerKind : uint8_t {
  kRatioSync = 0x10,
  kRatioAsync = 0x11,
  kRatioSyncStereo = 0x20,
  kRatioAsyncStereo = 0x21,
  kRatioInvalid = 0xFF,
};

/// A supported ratio and the filters that make it.
struct RatioMode;
inline constexpr int kMaxRatioStages = 3;

/// Converts 16-bit PCM between two rates in one of twenty small ratios (those among 8, 16, 32 and 48 kHz, and between
/// the multiples of 11 kHz and of 8 kHz) with the fixed-point filters. Every operation returns 0, or -1 with its output
/// untouched. For one thread at a time.
class RatioResampler {
 public:
  RatioResampler() = default;
  RatioResampler(int in_hz, int out_hz, RatioResamplerKind kind);

  /// Starts a new signal. After a failure every conversion fails, until a Reset succeeds.
  int Reset(int in_hz, int out_hz, RatioResamplerKind kind);

  /// Reset, unless the kind and the rates in whole kHz are the present ones.
  int ResetIfNeeded(int in_hz, int out_hz, RatioResamplerKind kind);

  /// Converts one block, for the synchronous kinds. Counts cover all channels. Ratios with a factor of 3 or 11 take
  /// whole frames of their 10 ms converter only.
  int Push(const int16_t* in, int in_samples, int16_t* out, int out_capacity, int& out_samples);

  /// Queues any amount of input and converts its whole 10 ms blocks, for kRatioAsync. When the ratio does not take
  /// that many blocks, it fails and queues nothing.
  int Insert(const int16_t* in, int samples);

  /// Takes exactly `samples` converted samples, for kRatioAsync.
  int Pull(int16_t* out, int samples);

 private:
  void ConvertMono(const int16_t* in, int samples, int16_t* out);
  void ConvertStereo(const int16_t* in, int frames, int16_t* out);

  std::array<std::array<int32_t, kMaxResampleStateWords>, kMaxRatioStages> states_{};
  std::array<std::vector<int16_t>, 2> work_;  // Between two stages, or one channel on its way to and from a half.
  std::vector<int16_t> pending_in_;
  std::vector<int16_t> pending_out_;
  int in_khz_ = 0;
  int out_khz_ = 0;
  const RatioMode* mode_ = nullptr;
  RatioResamplerKind kind_ = kRatioInvalid;
  std::array<std::unique_ptr<RatioResampler>, 2> halves_;  // Left and right, for the stereo kinds.
};

}  // namespace vozerididozirar
