/*
 * Decides whether a frame is voiced and finds its pitch lags. The signal is first flattened by a
 * short-term predictor fitted to its latest part, since the search works on the residual and not
 * on the signal itself. The search result then fills the pitch fields of the frame, and its
 * correlation stays in the state for the next frame.
 */
#include "codec/speech/encoder/pitch_analysis.h"

#include <algorithm>

#include "codec/speech/common/lpc.h"
#include "codec/speech/encoder/autocorrelation.h"
#include "codec/speech/encoder/pitch_search.h"
#include "codec/speech/tables/pitch_contours.h"

namespace varadid::speech {
namespace {

constexpr int32_t kWhiteNoiseFloorQ16 = 66;    // -30 dB
constexpr int32_t kWhiteningChirpQ16 = 64881;  // 0.99

/// Fits a predictor to the signal that ends at `end`, and notes its gain.
LpcQ12 WhiteningFilter(const SpeechEncState& state, SpeechEncFrame& frame, const int16_t* end) {
  const int length = state.prediction.pitchLpcWindow;
  const int order = state.pitchLpcOrder;
  std::array<int16_t, (kFrameMs + 2 * kPitchLookaheadMs) * kMaxRateKhz> windowed;
  ApplyFlatTopWindow(windowed.data(), end - length, length, state.pitchLookahead);

  Autocorrelation correlation = SpeechEnc_Autocorrelation(windowed.data(), length, order);
  // Adds about 0.1% to the energy, as if weak white noise were present, which keeps the recursion
  // well conditioned for strongly tonal input.
  correlation.r[0] = mlawb(correlation.r[0], correlation.r[0], kWhiteNoiseFloorQ16);
  const Reflections reflections = SpeechEnc_ReflectionQ15(correlation, order);
  // The ratio of signal to residual energy; the minimum of 1 avoids a division by zero.
  frame.predGainQ16 = SpeechEnc_DivideVarQ(correlation.r[0], std::max(reflections.residual_energy, 1), 16);

  LpcQ12 lpc_q12;
  std::ranges::transform(SpeechEnc_ReflectionToLpc(reflections, order), lpc_q12.begin(),
                         [](int32_t a_q24) { return sat16(a_q24 >> 12); });
  SpeechCodec_BwExpander(lpc_q12, order, kWhiteningChirpQ16);
  return lpc_q12;
}

/// 0.45 - 0.004 order - 0.1 activity - 0.1 tilt, and 0.15 more after an unvoiced frame.
int32_t VoicingThresholdQ15(const SpeechEncState& state, const SpeechEncFrame& frame) {
  // For order 16, full activity, no tilt and an unvoiced frame before, this is 14746 - 2080 - 3072
  // + 4915 = 14509, about 0.44.
  return sat16(14746 - 130 * state.pitchLpcOrder - 12 * state.speechActivityQ8 + mulwb(-6553, frame.inputTiltQ15) +
               (state.prevSignalType == kUnvoiced ? 4915 : 0));
}

}  // namespace

void SpeechEnc_PitchSearch(SpeechEncState& state, SpeechEncFrame& frame, PitchResidual& residual,
                           const int16_t* frame_start) {
  // The span covers the previous frame, this one and the lookahead, so all of it must be readable
  // around `frame_start`, and `residual` must hold it.
  const int16_t* const signal = frame_start - state.frameLength;
  const int length = 2 * state.frameLength + state.pitchLookahead;
  SpeechEnc_MaFilter(signal, WhiteningFilter(state, frame, signal + length), residual.data(), length,
                     state.pitchLpcOrder);
  // The first outputs lack a full filter history within the span, so they are cleared to keep them
  // out of the search.
  std::fill_n(residual.begin(), state.pitchLpcOrder, 0);

  const PitchQuery query = {
      .rate_khz = state.internalRateKhz,
      .complexity = state.pitchComplexity,
      .candidate_threshold_q16 = state.pitchThreshold1Q16,
      .voicing_threshold_q15 = VoicingThresholdQ15(state, frame),
      .previous_lag = state.prevLag,
      .previous_correlation_q15 = state.ltpCorrQ15,
  };
  const std::optional<Pitch> found = SpeechEnc_PitchSearchCore(residual.data(), query);
  const Pitch pitch = found.value_or(Pitch{});
  frame.signalType = found ? kVoiced : kUnvoiced;
  frame.lagIndex = pitch.lag_index;
  frame.contourIndex = pitch.contour_index;
  frame.pitchLags = {};
  // The lags are decoded from the indices, so the encoder uses exactly those the decoder will
  // derive.
  if (found) frame.pitchLags = SpeechDec_DecodePitch(pitch.lag_index, pitch.contour_index, state.internalRateKhz);
  // Must follow the search, whose query takes the previous frame's value. An unvoiced frame stores
  // the default.
  state.ltpCorrQ15 = pitch.correlation_q15;
}

}  // namespace varadid::speech
