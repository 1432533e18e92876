#pragma once

#include <array>
#include <cstdint>

namespace varadid {

/// Turns the first loud frames after a quiet stretch down to the quiet level, until they have used up a budget, as
/// long as the last second held something loud. It starts disabled. Audio is deinterleaved and the first channel is
/// the one measured. For one thread at a time.
class LoudFrameLimiter {
 public:
  bool IsEnabled() const { return enabled_; }
  /// Disabling forgets everything measured.
  void SetEnabled(bool enabled);

  /// The loudness of a frame: the mean magnitude of its first channel, at most 32767.
  static int16_t MeanAbs(const int16_t* const* audio, int frames);

  /// Notes whether the last second or so held a loud frame. Always true.
  bool UpdateLoudness(const int16_t* const* audio, int frames, int channels);

  void Attenuate(int16_t* const* audio, int frames, int channels);

 private:
  struct Window {
    float max_loudness;
    int frames;
  };

  static constexpr int kWindowFrames = 100;
  static constexpr float kLoudThreshold = 300;
  static constexpr float kQuietLimit = 20;
  static constexpr float kLoudnessBudget = 20000;
  static constexpr int kFramesForQuietStretch = 5;

  void NoteQuietFrame(float loudness);

  bool enabled_ = false;
  std::array<Window, 3> windows_ = {{{0, 0}, {0, 33}, {0, 66}}};  // Staggered by a third.
  bool loud_ = false;
  float quiet_mean_ = kQuietLimit;
  int quiet_frames_ = 0;
  float spent_budget_ = 0;
};

}  // namespace varadid
