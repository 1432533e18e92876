/*
 * Keeps a running model of the background and plays it back under concealed frames. A good frame
 * whose voice activity flag is off feeds the model with its spectrum, its loudest subframe of
 * excitation and its gains. On a lost frame, random picks from that excitation are scaled,
 * filtered and added to the signal. The choice rests on `lostFrames`, so that count must be up to
 * date for the current frame before SpeechDec_Cng runs.
 */
#include "codec/speech/decoder/comfort_noise.h"

#include <algorithm>

#include "codec/speech/common/nlsf.h"
#include "codec/speech/common/prediction.h"

namespace varadid::speech {
namespace {

constexpr int32_t kNlsfSmoothingQ16 = 16348;
constexpr int32_t kGainSmoothingQ16 = 4634;
constexpr int32_t kInitialSeed = 3176576;
constexpr int32_t kUnityGainQ26 = 1 << 26;

void LearnBackground(SpeechDecState& state, const FrameParameters& frame) {
  ComfortNoiseState& cng = state.comfortNoise;
  for (int i = 0; i < state.lpcOrder; ++i) {
    cng.smoothedNlsfQ15[i] = Approach(cng.smoothedNlsfQ15[i], state.prevNlsfQ15[i], kNlsfSmoothingQ16);
  }

  const auto loudest = std::ranges::max_element(frame.gainsQ16) - frame.gainsQ16.begin();
  const auto buffer = cng.excitationQ10.begin();
  // The older subframes move up before the newest is copied to the front, and the oldest drops off
  // the end.
  std::shift_right(buffer, buffer + state.frameLength, state.subframeLength);
  std::copy_n(state.excitationQ10.begin() + loudest * state.subframeLength, state.subframeLength, buffer);

  for (const int32_t gain_q16 : frame.gainsQ16) {
    cng.smoothedGainQ16 = Approach(cng.smoothedGainQ16, gain_q16, kGainSmoothingQ16);
  }
}

void AddNoise(SpeechDecState& state, std::span<int16_t> signal) {
  ComfortNoiseState& cng = state.comfortNoise;
  const int length = state.frameLength;
  // The mask has to stay one less than a power of two: with a frameLength of 160, 255 is halved
  // once to 127.
  int mask = 255;
  while (mask > length) mask >>= 1;

  std::array<int16_t, kMaxFrameLength> noise;
  for (int i = 0; i < length; ++i) {
    cng.randomSeed = NextRandom(cng.randomSeed);
    noise[i] = ToOutputSample(cng.excitationQ10[(cng.randomSeed >> 24) & mask], cng.smoothedGainQ16);
  }
  const LpcQ12 lpc_q12 = SpeechCodec_Nlsf2AStable(cng.smoothedNlsfQ15, state.lpcOrder);
  if (state.lpcOrder == kMaxLpcOrder) {
    SpeechCodec_LpcSynthesis16(noise.data(), lpc_q12, kUnityGainQ26, cng.synthesisState, noise.data(), length);
  } else {
    SpeechCodec_LpcSynthesis(noise.data(), lpc_q12, kUnityGainQ26, cng.synthesisState, noise.data(), length,
                             state.lpcOrder);
  }
  for (int i = 0; i < length; ++i) signal[i] = SaturatingAdd16(signal[i], noise[i]);
}

}  // namespace

void SpeechDec_CngReset(SpeechDecState& state) {
  ComfortNoiseState& cng = state.comfortNoise;
  // Spaces the values evenly: for order 10 the step is 32767 / 11 = 2978, so they run from 2978 to
  // 29780.
  for (int i = 0; i < state.lpcOrder; ++i) cng.smoothedNlsfQ15[i] = (i + 1) * (kInt16Max / (state.lpcOrder + 1));
  cng.smoothedGainQ16 = 0;
  cng.randomSeed = kInitialSeed;
}

void SpeechDec_Cng(SpeechDecState& state, const FrameParameters& frame, std::span<int16_t> signal) {
  if (state.comfortNoise.rateKhz != state.internalRateKhz) {
    SpeechDec_CngReset(state);
    state.comfortNoise.rateKhz = state.internalRateKhz;
  }
  if (state.lostFrames != 0) {
    AddNoise(state, signal);
    return;
  }
  if (!state.vadFlag) LearnBackground(state, frame);
  // Each good frame clears the filter memory, so the noise of the next loss starts without ringing
  // left from an earlier one.
  state.comfortNoise.synthesisState = {};
}

}  // namespace varadid::speech
