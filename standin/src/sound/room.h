#pragma once

#include <standin/sound_system.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sound/track.h"

namespace standin::sound {

/// Works out what a microphone hears of a speaker in a Room. Their rates may differ, if only by their clocks' errors.
class RoomPath {
 public:
  explicit RoomPath(const Room& room);

  /// For when the microphone numbers its frames anew.
  void Restart() { next_frame_ = 0; }

  /// `frames` of mono from the microphone's frame `first_frame` on; valid until the next call.
  std::span<const float> Hear(const Track& speaker, double speaker_rate_hz, double microphone_rate_hz,
                              int64_t first_frame, size_t frames);

 private:
  void AddNoise();

  double delay_s_;
  float noise_rms_;
  size_t length_;                               // Of the impulse response.
  std::vector<std::pair<size_t, float>> taps_;  // Lag and gain of those that are not zero.
  Interpolator interpolator_{1};
  Track direct_;  // The speaker's sound after the delay, at the microphone's rate.
  int64_t next_frame_ = 0;
  uint32_t noise_state_ = 1;
  Samples scratch_;
  Samples heard_;
};

}  // namespace standin::sound
