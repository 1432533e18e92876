#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/speech/common/filters.h"

/// The speech encoder's voice detector, step by step in wide integers. It trusts one routine of the code under test:
/// `SpeechCodec_AnaFiltBank1`, the two-band split; everything else is spelt out here.
namespace reference {

struct SpeechVadState {
  SpeechVadState();

  std::array<varadid::speech::FilterState, 3> splits{};
  std::array<int64_t, 4> lastSubframeEnergy{};
  std::array<int64_t, 4> smoothedRatioQ8{};
  int64_t differentiatorState = 0;
  std::array<int64_t, 4> noiseLevel{};
  std::array<int64_t, 4> inverseNoiseLevel{};
  std::array<int64_t, 4> noiseLevelBias{};
  int64_t frameCounter = 0;
};

struct SpeechVadResult {
  int64_t activityQ8;
  int64_t snrDbQ7;
  std::array<int64_t, 4> qualityQ15;
  int64_t tiltQ15;
};

/// One frame of 160, 240, 320 or 480 samples.
SpeechVadResult SpeechVoiceActivity(SpeechVadState& state, std::span<const int16_t> frame);

}  // namespace reference
