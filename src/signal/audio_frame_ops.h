#pragma once

#include <cstdint>

#include "signal/audio_frame.h"

namespace vozerididozirar {

/// Channel and level operations on frames and sample arrays.
/// Those on a frame return 0, or -1 with the frame unchanged when its channel count does not suit them.
class AudioFrameOps {
 public:
  AudioFrameOps() = delete;

  /// Writes each of `frames` samples to both channels and returns `frames`. May work in place.
  static int DuplicateMonoSamples(const int16_t* mono, int frames, int16_t* stereo);
  /// Writes the mean of each pair, rounded down, and returns `frames`. May work in place.
  static int AverageStereoSamples(const int16_t* stereo, int frames, int16_t* mono);

  /// Also refuses a frame of more than 1919 samples.
  static int UpmixMonoToStereo(AudioFrame* frame);
  static int DownmixStereoToMono(AudioFrame* frame);
  /// Leaves a frame that is not stereo as it is.
  static void SwapChannels(AudioFrame* frame);

  static void Silence(AudioFrame* frame);
  /// Truncates, and wraps on overflow: meant for factors up to 1.
  static int ScaleStereo(float left_factor, float right_factor, AudioFrame* frame);
  /// Truncates and saturates. Suits any channel count.
  static int ScaleSaturating(float factor, AudioFrame* frame);
};

}  // namespace vozerididozirar
