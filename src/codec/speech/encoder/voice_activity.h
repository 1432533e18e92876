#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/common/filters.h"

namespace varadid::speech {

/// From the lowest: an eighth, an eighth, a quarter and half of the spectrum.
inline constexpr int kVadBands = 4;
using PerVadBand = std::array<int32_t, kVadBands>;

struct SpeechVadState {
  FilterState analysisState0;
  FilterState analysisState1;
  FilterState analysisState2;
  PerVadBand lastSubframeEnergy;
  PerVadBand smoothedRatioQ8;
  int16_t differentiatorState;
  PerVadBand noiseLevel;
  PerVadBand inverseNoiseLevel;
  PerVadBand noiseLevelBias;
  int32_t frameCounter;
};

struct VoiceActivity {
  int32_t activityQ8;  ///< 0 to 255.
  int32_t snrDbQ7;
  PerVadBand qualityQ15;  ///< Near one where the band has been clean during speech.
  int32_t tiltQ15;        ///< Positive when the speech lies in the low bands.
};

void SpeechEnc_VoiceActivityInit(SpeechVadState& state);

/// Compares the frame, band by band, with the noise that it has tracked so far.
VoiceActivity SpeechEnc_VoiceActivity(SpeechVadState& state, const int16_t* frame, int length);

}  // namespace varadid::speech
