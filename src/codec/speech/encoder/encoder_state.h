#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/common/filters.h"
#include "codec/speech/common/frame.h"
#include "codec/speech/common/nlsf.h"
#include "codec/speech/common/range_coder.h"
#include "codec/speech/common/resampler.h"
#include "codec/speech/encoder/linear_algebra.h"
#include "codec/speech/encoder/voice_activity.h"

namespace varadid::speech {

inline constexpr int kLookaheadMs = 5;
inline constexpr int kPitchLookaheadMs = 2;
inline constexpr int kAnalysisMs = 2 * kFrameMs + kLookaheadMs;
inline constexpr int kMaxShapingOrder = 16;
inline constexpr int kMaxDecisionDelay = 32;

/// Above this activity, one half, a frame is worth a redundant copy.
inline constexpr int32_t kSpeechActivityHalfQ8 = 128;

/// The memory of a noise-shaping quantiser. Its long buffers hold the previous frame and the current one.
struct SpeechNsqState {
  std::array<int16_t, 2 * kMaxFrameLength> xq;  ///< What the decoder makes of the pulses.
  std::array<int32_t, 2 * kMaxFrameLength> ltpShapeQ10;
  SynthesisState lpcStateQ14;
  std::array<int32_t, kMaxShapingOrder> ar2StateQ14;
  int32_t lfArShapeQ12;
  int32_t lagPrev;
  int32_t prevInvGainQ16;
};

struct SpeechPrefilterState {
  std::array<int16_t, 512> ltpShapeBuffer;  ///< A ring, written backwards.
  std::array<int32_t, kMaxShapingOrder + 1> arShapeState;
  int32_t ltpShapeIndex;
  int32_t lfArShapeQ12;
  int32_t lfMaShapeQ12;
  int32_t harmHpState;
  int32_t prefilterLagPrev;
};

/// Shaping strengths that glide from subframe to subframe.
struct ShapingState {
  int32_t harmBoostSmoothQ16;
  int32_t harmShapeGainSmoothQ16;
  int32_t tiltSmoothQ16;
};

struct PredictionState {
  Nlsfs prevNlsfQ15;
  int32_t minPitchLag;
  int32_t maxPitchLag;
  int32_t pitchLpcWindow;
};

/// A low-pass that moves slowly, so that a change of the internal rate is not heard as a step.
struct BandwidthTransition {
  enum Mode : int32_t { kNarrowing = 0, kWidening = 1 };

  FilterState transitionState;
  int32_t transitionFrame;  ///< 0 while none runs.
  Mode transitionMode;
};

/// Tells whether input that could be coded at 24 kHz has anything above 8 kHz.
struct BandwidthDetector {
  std::array<FilterState, 3> swbHighpassState;
  int32_t swbSamplesAboveThreshold;
  int32_t activeSpeechMs;
  bool swbDetected;
  bool wbDetected;
};

/// The low-rate copy of a packet, waiting to travel with a later one.
struct RedundantPayload {
  std::array<uint8_t, kSpeechMaxPayloadBytes> payload;
  int32_t bytes;
  int32_t usage;  ///< How many packets later it is sent; 0 for never.
};

/// What the `complexity` setting buys.
struct ComplexitySettings {
  int32_t pitchComplexity;
  int32_t pitchThreshold1Q16;
  int32_t pitchLpcOrder;
  int32_t shapingLpcOrder;
  int32_t shapeLookahead;
  int32_t nStatesDelayedDecision;
  bool useInterpolatedNlsfs;
  bool ltpLowComplexity;
  int32_t nlsfSurvivors;
  int32_t warpingQ16;
};

struct SpeechEncState : FrameGeometry, ComplexitySettings {
  /// The frame being coded within the analysis buffer: the previous frame lies before it, the look-ahead behind it.
  int16_t* FrameStart() { return &analysisBuffer[frameLength]; }

  // The caller's settings.
  int32_t apiSampleRate;
  int32_t prevApiSampleRate;
  int32_t maxInternalRateKhz;
  int32_t packetMs;
  int32_t targetRateBps;
  int32_t packetLossPercent;
  int32_t complexity;
  int32_t useInbandFec;
  int32_t useDtx;
  bool controlledSinceLastPayload;

  // What follows from them.
  int32_t pitchLookahead;
  int32_t shapeWindowLength;
  int32_t muLtpQ8;
  int32_t targetSnrDbQ7;
  bool lbrrEnabled;
  int32_t lbrrGainIncrease;
  int32_t fecSnrCompQ8;

  // The choice of the internal rate.
  int32_t bitrateThresholdUp;
  int32_t bitrateThresholdDown;
  int32_t bitrateDiff;
  bool rateChanged;
  BandwidthTransition transition;
  BandwidthDetector bandwidth;

  // The way in.
  SpeechResampler resampler;
  std::array<int16_t, kMaxFrameLength> inputBuffer;
  int32_t inputBufferIndex;
  FilterState highpassState;
  int32_t hpSmooth1Q15;
  int32_t hpSmooth2Q15;
  std::array<int16_t, kAnalysisMs * kMaxRateKhz> analysisBuffer;

  // Voice activity.
  SpeechVadState vad;
  int32_t speechActivityQ8;
  bool vadFlag;
  bool inDtx;
  int32_t noSpeechCounter;

  // What each stage remembers of the previous frames.
  bool firstFrameAfterReset;
  uint32_t seedCounter;
  SignalType prevSignalType;
  int32_t prevLag;
  int32_t ltpCorrQ15;
  int32_t avgGainQ16;
  int32_t prevLtpPredCodGainQ7;
  int32_t hpLtpPredCodGainQ7;
  int32_t lastGainIndex;
  int32_t typeOffsetPrev;
  ShapingState shaping;
  SpeechPrefilterState prefilter;
  PredictionState prediction;
  SpeechNsqState quantizer;

  // The packet being filled.
  SpeechRangeCoder rangeCoder;
  int32_t framesInPayload;
  int32_t bytesInPayload;
  int32_t bufferedMs;  ///< How far the packets so far would queue up on a channel of the target rate.

  // Its redundant copy, and those of the two packets before.
  SpeechNsqState redundantQuantizer;
  SpeechRangeCoder redundantCoder;
  int32_t redundantGainIndex;
  std::array<RedundantPayload, 2> redundantBuffers;
  int32_t oldestRedundant;
};

using ShapingFilterQ13 = std::array<int16_t, kMaxShapingOrder>;

/// Everything that the stages work out about one frame, in the order in which they do.
struct SpeechEncFrame : FrameParameters {
  std::array<int32_t, kVadBands> inputQualityBandsQ15;
  int32_t inputTiltQ15;
  int32_t pitchFreqLowHz;

  int32_t lagIndex;
  int32_t contourIndex;
  int32_t predGainQ16;

  int32_t currentSnrDbQ7;
  int32_t inputQualityQ14;
  int32_t codingQualityQ14;
  int32_t sparsenessQ8;
  PerSubframe<ShapingFilterQ13> ar1Q13;  ///< Whitens in the prefilter.
  PerSubframe<ShapingFilterQ13> ar2Q13;  ///< Colours the quantiser's noise.
  PerSubframe<int32_t> gainsPreQ14;
  PerSubframe<int32_t> lfShapeQ14;  ///< A pole in the top half, a zero in the bottom half.
  PerSubframe<int32_t> tiltQ14;
  PerSubframe<int32_t> harmBoostQ14;
  PerSubframe<int32_t> harmShapeGainQ14;

  PerSubframe<LtpTapsQ14> ltpTargetQ14;  ///< Before quantisation.
  PerSubframe<TapMatrix> ltpWeightsQ18;  ///< What an error in them costs.
  int32_t ltpPredCodGainQ7;
  PerSubframe<int32_t> ltpIndices;
  int32_t ltpScaleIndex;
  Nlsfs nlsfTargetQ15;  ///< Before quantisation.
  NlsfPath nlsfIndices;
  PerSubframe<int32_t> resNrg;
  PerSubframe<int32_t> resNrgQ;

  PerSubframe<int32_t> gainIndices;
  int32_t lambdaQ10;  ///< The price of a pulse, in squared error.
  std::array<int8_t, kMaxFrameLength> pulses;
};

}  // namespace varadid::speech
