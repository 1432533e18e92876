#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "processing/transient/key_click_detector.h"

namespace vozerididozirar {

/// Attenuates keyboard clicks by pulling spectral peaks back to their running mean. It starts after two key presses
/// within a second and stops four seconds after the last; the audio is delayed alike whether it acts or not.
/// For one thread at a time.
class TransientSuppressor {
 public:
  /// Starts afresh. Both rates are 8000, 16000, 32000 or 48000 Hz. 0, or -1 with nothing changed.
  int Setup(int rate_hz, int detection_rate_hz, int channels);

  /// Cleans 10 ms in place; `samples` holds channel after channel. Clicks are sought in `detection`, or in the first
  /// channel when that is null. `keyboard` may be null. 0, or -1 with the samples untouched.
  int Process(float* samples, int frames, int channels, const float* detection, int detection_frames,
              const float* keyboard, int keyboard_frames, float voice_probability, bool key_pressed);

 private:
  struct Channel {
    std::vector<float> history;  // One analysis length of input.
    std::vector<float> overlap;  // The output, as it is being added up.
    std::vector<float> spectral_mean;
  };

  void TrackKeyPresses(bool key_pressed);
  void TakeChunk(const float* samples);
  void ChooseRestoration(float voice_probability);
  void SmoothDetection(float likelihood);
  void Resynthesise(Channel& channel);
  void RestoreHard(std::span<const float> mean);
  void RestoreSoft(std::span<const float> mean);
  void Transform(int direction);

  std::unique_ptr<KeyClickDetector> detector_;
  int frames_ = 0;
  int detection_frames_ = 0;
  int analysis_length_ = 0;
  std::vector<Channel> channels_;

  std::vector<float> window_;
  std::vector<float> mean_factor_;
  std::vector<int> dft_work_area_;
  std::vector<float> dft_tables_;
  std::vector<float> spectrum_;  // Real and imaginary parts, from DC to Nyquist.
  std::vector<float> magnitudes_;

  float smoothed_detection_ = 0;
  int key_press_counter_ = 0;
  int chunks_since_key_press_ = 0;
  bool detection_on_ = false;
  bool suppression_on_ = false;
  bool hard_restoration_ = false;
  int chunks_since_voice_change_ = 0;
  uint32_t seed_ = 182;
};

}  // namespace vozerididozirar
