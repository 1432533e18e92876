/*
 * Computes what a microphone hears of a speaker: the sound is resampled to the microphone's rate
 * and delayed, convolved with the room's impulse response, and given noise. Resampled frames stay
 * in direct_ between calls, so consecutive periods resample only what is new.
 */
#include "sound/room.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace standin::sound {
namespace {

constexpr size_t kLongestPeriodFrames = 4096;

}  // namespace

RoomPath::RoomPath(const Room& room)
    : delay_s_(room.delay_ms / 1000),
      noise_rms_(room.noise_rms),
      length_(room.impulse_response.size()),
      direct_(length_ + kLongestPeriodFrames) {
  for (size_t lag = 0; lag < length_; ++lag) {
    // Zero taps are left out, so a sparse response costs only its echoes.
    if (room.impulse_response[lag] != 0) taps_.emplace_back(lag, room.impulse_response[lag]);
  }
}

std::span<const float> RoomPath::Hear(const Track& speaker, double speaker_rate_hz, double microphone_rate_hz,
                                      int64_t first_frame, size_t frames) {
  const double step = speaker_rate_hz / microphone_rate_hz;
  if (step != interpolator_.step()) interpolator_ = Interpolator(step);

  // After a pause, the response's tail needs the frames before this period too.
  const int64_t oldest_frame = first_frame - static_cast<int64_t>(length_);
  // With a length of 100 and next_frame_ at 1000, a period at 1000 resamples from 1000, but one at
  // 5000 from 4900.
  const int64_t from_frame = std::max(next_frame_, oldest_frame);
  next_frame_ = first_frame + static_cast<int64_t>(frames);
  scratch_.resize(static_cast<size_t>(next_frame_ - from_frame));
  interpolator_.Read(speaker, static_cast<double>(from_frame) * step - delay_s_ * speaker_rate_hz, scratch_);
  direct_.Write(from_frame, scratch_);

  scratch_.resize(length_ + frames);
  direct_.Read(oldest_frame, scratch_);
  heard_.assign(frames, 0.0f);
  for (const auto& [lag, gain] : taps_) {
    // Makes delayed[i] the frame `lag` before the i-th one heard, as scratch_ starts length_
    // frames before the period.
    const float* delayed = &scratch_[length_ - lag];
    float* heard = heard_.data();
    const float tap = gain;
    for (size_t i = 0; i < frames; ++i) heard[i] += tap * delayed[i];
  }
  if (noise_rms_ > 0) AddNoise();
  return heard_;
}

void RoomPath::AddNoise() {
  const float scale = noise_rms_ * std::numbers::sqrt3_v<float> * 0x1p-31f;  // Uniform noise peaks at rms * sqrt 3.
  for (float& sample : heard_) {
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    sample += scale * static_cast<float>(static_cast<int32_t>(noise_state_));
  }
}

}  // namespace standin::sound
