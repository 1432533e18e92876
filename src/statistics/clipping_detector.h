#pragma once

#include <array>
#include <cstdint>

namespace varadid {

/// Finds runs of samples near full scale in a stream of 10 ms blocks. One thread at a time.
class ClippingDetector {
 public:
  struct Result {
    bool clip_ended = false;      ///< A clip came to its end in this block.
    bool heavy_clipping = false;  ///< This block closed a window, and the last two were badly clipped.
  };

  /// Looks at the first kMaxChannels channels.
  Result Process(const int16_t* samples, uint32_t channels, uint32_t rate_hz);

 private:
  static constexpr uint32_t kMaxChannels = 8;

  struct Channel {
    bool in_clip = false;
    uint64_t clipped_run = 0;
    uint64_t quiet_run = 0;
  };
  struct Window {
    uint32_t events = 0;
    uint32_t clipped_samples = 0;
  };

  bool Follow(Channel& channel, int16_t sample);
  bool CloseWindow(uint32_t channels, uint32_t frames);

  std::array<Channel, kMaxChannels> channels_;
  uint32_t blocks_ = 0;
  uint32_t window_blocks_ = 0;
  Window current_;
  Window previous_;
};

}  // namespace varadid
