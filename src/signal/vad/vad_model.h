#pragma once

#include <array>
#include <cstdint>

#include "signal/vad/vad_features.h"

namespace vozerididozirar {

inline constexpr int kVadComponents = 2;
inline constexpr int kVadModes = 4;

/// One Gaussian of a mixture over the level of a band in dB. Only its weight never adapts.
struct VadGaussian {
  int16_t weight_q7;
  int16_t mean_q7;
  int16_t deviation_q7;
};
using VadMixture = std::array<VadGaussian, kVadComponents>;

/// Follows the noise floor of a band: a low percentile of its levels in the last 100 frames, smoothed.
struct VadFloorTracker {
  struct Minimum {
    int16_t level_q4;
    int16_t age_frames;
  };
  std::array<Minimum, 16> smallest;  ///< Ascending.
  int16_t median_q4;
};

struct VadBandModel {
  VadMixture noise;
  VadMixture speech;
  VadFloorTracker floor;
};

/// What the detector has learnt, and its memory of recent decisions.
struct VadModel {
  std::array<VadBandModel, kVadBands> bands;
  int32_t updated_frames;
  int16_t hangover_left;
  int16_t speech_run;
};

VadModel InitialVadModel();

/// Takes one level into the tracker and returns the floor.
int16_t VadEngine_TrackMinimum(VadFloorTracker& tracker, int16_t level_q4, int32_t updated_frames);

/// Judges one frame of `length` samples at 8 kHz and adapts to it: 0 for noise, 1 for voice, or in the hangover after
/// voice 2 plus the frames of it that were left.
int VadEngine_GmmDecision(VadModel& model, int mode, const VadFeatures& features, int length);

}  // namespace vozerididozirar
