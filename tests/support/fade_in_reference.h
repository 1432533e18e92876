#pragma once

#include <cstdint>
#include <vector>

/// A render's fade-in written out plainly: a gain that climbs, block by block, towards 1 as the bytes of the fade are
/// used up, and within each block frame by frame.
namespace test::reference {

/// Halves away from zero.
inline int32_t RoundHalfAway(double x) { return x > 0 ? static_cast<int32_t>(x + 0.5) : static_cast<int32_t>(x - 0.5); }

class FadeIn {
 public:
  /// Counted in bytes of 16-bit samples of the format that the stream is opened with; none outside 1 to 2000 ms.
  FadeIn(int rate_hz, int channels, int fade_ms)
      : remaining_bytes_(fade_ms >= 1 && fade_ms <= 2000 ? int64_t{channels} * rate_hz * fade_ms * 2 / 1000 : 0) {}

  /// The stream's source changed its format.
  void Rescale(int old_rate_hz, int old_channels, int new_rate_hz, int new_channels) {
    remaining_bytes_ = RoundHalfAway(static_cast<double>(remaining_bytes_) * new_channels * new_rate_hz /
                                     (static_cast<double>(old_channels) * old_rate_hz));
  }

  /// One block of interleaved samples as the device gets it.
  void Apply(std::vector<int16_t>& block, int channels) {
    if (remaining_bytes_ <= 0 || gain_ >= 1) return;
    const auto frames = static_cast<int64_t>(block.size()) / channels;
    const int64_t length_bytes = frames * channels * 2;
    double target = 1;
    if (length_bytes < remaining_bytes_) {
      target = gain_ + (1 - gain_) * static_cast<double>(length_bytes) / static_cast<double>(remaining_bytes_);
      remaining_bytes_ -= length_bytes;
    } else {
      remaining_bytes_ = 0;
    }
    if (target > gain_) {
      for (int64_t k = 1; k <= frames; ++k) {
        const double gain = gain_ + static_cast<double>(k) * (target - gain_) / static_cast<double>(frames);
        if (gain >= 1) continue;
        for (int c = 0; c < channels; ++c) {
          int16_t& sample = block[static_cast<size_t>((k - 1) * channels + c)];
          sample = static_cast<int16_t>(RoundHalfAway(sample * gain));
        }
      }
    }
    gain_ = target;
  }

 private:
  double gain_ = 0;
  int64_t remaining_bytes_;
};

}  // namespace test::reference
