#pragma once

#include "preproc/noise_spectrum.h"

namespace vozerididozirar::preproc {

/// How far steady noise is turned down, and the level at which comfort noise stands in for it.
inline constexpr float kNoiseSuppressionDb = -20;

/// One frame's powers by band.
struct BandPowers {
  BandValues signal;
  BandValues noise;
  BandValues floor_noise;
  BandValues echo;  ///< Zeros without an echo reference.
};

/// Chooses a gain for each band by the optimally modified log-spectral amplitude rule: the best gain for speech where
/// speech is likely, and elsewhere a floor that lies the deeper the more of the disturbance is echo.
class BandSuppressor {
 public:
  BandValues ComputeGains(const BandPowers& powers, bool has_echo_reference);

 private:
  struct Ratios {
    BandValues prior;  ///< The expected ratio of speech to noise and echo.
    BandValues posterior;
  };

  void AdaptEchoSuppression(const BandValues& noise);
  BandValues GainFloors(const BandPowers& powers) const;
  Ratios EstimateRatios(const BandPowers& powers);
  float FrameSpeechChance(const BandValues& floors);

  BandValues smoothed_prior_{};
  BandValues output_power_{};  ///< Of the previous frame.
  float echo_suppression_db_ = -70;
  float floor_level_db_ = -10;
  float mean_noise_ = 0;
  float mean_output_power_ = 0;
};

}  // namespace vozerididozirar::preproc
