#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/signals.h"

/// A slow model of the fixed-point voice activity detector, step by step in wide integers.
namespace test::reference {

/// What the detector holds after one frame. Arrays over bands and components are indexed band + 6 * component.
struct VadSnapshot {
  int decision;  ///< 0, 1, or 2 plus the hangover that was left.
  std::array<int16_t, 6> features_db_q4;
  int16_t total_energy;
  std::array<int16_t, 12> noise_means, speech_means, noise_deviations, speech_deviations;
  std::array<std::array<int16_t, 16>, 6> smallest, ages;
  std::array<int16_t, 6> medians;
  int32_t frame_counter;
  int16_t hangover_left, speech_run;

  bool operator==(const VadSnapshot&) const = default;
};

/// Halves the rate as the detector does on its way to 8 kHz, from rest.
Pcm VadDecimate2(PcmView in);

/// Runs a fresh detector in `mode` over `signal` at `rate_hz` (8, 16, 32 or 48 kHz) in frames of `frame_ms`.
std::vector<VadSnapshot> RunVad(PcmView signal, int rate_hz, int mode, int frame_ms);

}  // namespace test::reference
