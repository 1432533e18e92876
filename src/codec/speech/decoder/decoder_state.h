#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/common/filters.h"
#include "codec/speech/common/frame.h"
#include "codec/speech/common/range_coder.h"
#include "codec/speech/common/resampler.h"
#include "codec/speech/common/vectors.h"
#include "codec/speech/speech_codec.h"

namespace varadid::speech {

/// What concealment remembers of the last good frame, decaying as frames are lost.
struct ConcealmentState {
  int32_t rateKhz;
  int32_t pitchLagQ8;
  LtpTapsQ14 tapsQ14;
  LpcQ12 lpcQ12;
  int32_t ltpScaleQ14;
  PerSubframe<int32_t> gainsQ16;
  int32_t randomSeed;
  int32_t randomScaleQ14;
  Energy concealedEnergy;
  bool lastFrameLost;
};

/// A running model of the background, learnt from frames without speech.
struct ComfortNoiseState {
  int32_t rateKhz;
  std::array<int32_t, kMaxFrameLength> excitationQ10;  ///< One subframe of each of the last four frames.
  Nlsfs smoothedNlsfQ15;
  SynthesisState synthesisState;
  int32_t smoothedGainQ16;
  int32_t randomSeed;
};

struct SpeechDecState : FrameGeometry {
  // The packet being read.
  SpeechRangeCoder rangeCoder;
  int32_t bytesLeft;
  int32_t framesDecoded;
  int32_t framesInPacket;
  bool moreInternalFrames;
  bool vadFlag;
  int32_t frameTermination;
  int32_t framesWithoutRedundancy;
  int32_t inbandFecOffset;

  // What the next frame's parameters are relative to.
  bool firstFrameAfterReset;
  int32_t lastGainIndex;
  int32_t typeOffsetPrev;
  Nlsfs prevNlsfQ15;

  // The synthesis. Both long buffers hold the previous frame and the current one. The history's tail stays zero; it is
  // read while concealment has no real lag yet.
  int32_t prevInvGainQ16;
  std::array<int32_t, 2 * kMaxFrameLength + kLtpHalfSpan> ltpHistoryQ16;
  std::array<int16_t, 2 * kMaxFrameLength> outputBuffer;
  SynthesisState lpcStateQ14;
  std::array<int32_t, kMaxFrameLength> excitationQ10;
  int32_t prevLag;
  SignalType prevSignalType;

  int32_t lostFrames;  ///< In a row, up to now.
  ConcealmentState concealment;
  ComfortNoiseState comfortNoise;

  // The way out. The two rates are those of the last frame that was delivered.
  FilterState highpassState;
  SpeechResampler resampler;
  int32_t prevInternalRateKhz;
  int32_t prevApiSampleRate;
};

struct SpeechDecFrame : FrameParameters {
  int32_t rateLevel;
  std::array<int32_t, kMaxFrameLength> pulses;
};

}  // namespace varadid::speech
