#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/encoder/encoder_state.h"

namespace varadid::speech {

/// What depends on the internal rate; bit rates in bit/s.
struct RateProfile {
  int32_t muLtpQ8;
  int32_t bitrateThresholdUp;
  int32_t bitrateThresholdDown;
  int32_t minRedundancyRate;
  int32_t minRedundantPulseRate;         ///< Up to here the redundant copy has no excitation.
  std::array<int32_t, 8> snrCurveRates;  ///< At which the SNR target reaches each of its fixed points.
};

const RateProfile& ProfileOf(int rate_khz);

/// The internal rate for the next packet. It moves one step at a time and only during silence: down after a
/// transition has narrowed the band, up at once with a transition that widens it afterwards.
int SpeechEnc_SelectInternalRate(SpeechEncState& state, int32_t target_rate_bps);

void SpeechEnc_DetectSuperWideband(BandwidthDetector& detector, const int16_t* in, int n);

}  // namespace varadid::speech
