#pragma once

#include "processing/mobile_echo/echo_path.h"

namespace vozerididozirar::mobile_echo {

/// Turns the estimate of the echo into a gain per bin.
class Suppressor {
 public:
  void SetRoute(int route);
  void set_non_linear(bool on) { non_linear_ = on; }

  Gains Process(const EchoPath& path, const EchoEstimate& echo, int far_q, const Magnitudes& near_end, bool wide_band);

 private:
  void MobileEcho_SuppressionGain(const EchoPath& path);
  void SmoothNearEnd(const Magnitudes& near_end);
  int16_t WienerGainQ14(int bin, int near_over_far_q) const;

  int route_scale_ = 1;
  bool non_linear_ = true;
  int16_t overdrive_q8_ = 0;  // By how much the echo is taken to be louder than estimated.
  int16_t last_target_q8_ = 0;
  std::array<int32_t, kBins> smooth_echo_{};
  std::array<int16_t, kBins> smooth_near_{};
  int near_q_ = 0;
};

}  // namespace vozerididozirar::mobile_echo
