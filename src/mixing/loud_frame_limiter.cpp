#include "mixing/loud_frame_limiter.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "signal/fixed_point.h"

namespace varadid {

void LoudFrameLimiter::SetEnabled(bool enabled) {
  if (!enabled) *this = {};
  enabled_ = enabled;
}

int16_t LoudFrameLimiter::MeanAbs(const int16_t* const* audio, int frames) {
  if (frames <= 0) return 0;
  int64_t sum = 0;
  for (const int16_t sample : std::span(audio[0], frames)) sum += std::abs(sample);
  return vozerididozirar::Saturate16(sum / frames);
}

bool LoudFrameLimiter::UpdateLoudness(const int16_t* const* audio, int frames, int /*channels*/) {
  if (!enabled_) return true;
  const float loudness = MeanAbs(audio, frames);
  for (Window& window : windows_) {
    window.max_loudness = std::max(window.max_loudness, loudness);
    const bool window_is_loud = window.max_loudness > kLoudThreshold;
    loud_ = loud_ || window_is_loud;
    // Only a whole window without a loud frame clears the flag.
    if (++window.frames == kWindowFrames) {
      loud_ = window_is_loud;
      window = {};
    }
  }
  loud_ = loud_ || loudness > kLoudThreshold;
  return true;
}

void LoudFrameLimiter::Attenuate(int16_t* const* audio, int frames, int channels) {
  if (!enabled_) return;
  const float loudness = MeanAbs(audio, frames);
  if (loudness <= kQuietLimit) {
    NoteQuietFrame(loudness);
    return;
  }

  quiet_frames_ = 0;
  if (spent_budget_ < kLoudnessBudget) spent_budget_ += loudness;
  if (spent_budget_ >= kLoudnessBudget || !loud_) return;

  const float factor = std::min(1.0f, quiet_mean_ / loudness);
  for (int16_t* channel : std::span(audio, channels)) {
    for (int16_t& sample : std::span(channel, frames))
      sample = static_cast<int16_t>(static_cast<float>(sample) * factor);
  }
}

void LoudFrameLimiter::NoteQuietFrame(float loudness) {
  quiet_mean_ += (loudness - quiet_mean_) / static_cast<float>(++quiet_frames_);
  if (quiet_frames_ >= kFramesForQuietStretch) {
    quiet_frames_ = kFramesForQuietStretch;
    spent_budget_ = 0;
  }
}

}  // namespace varadid
