/*
 * Turns the caller's settings into the parameters the encoder runs on, and resets what no longer
 * fits them. A control call picks the internal rate, converts the buffered signal to it, drops the
 * signal history if the rate has changed, and then derives packet length, complexity, SNR target
 * and redundancy, all kept in `SpeechEncState`. The order matters, because the later steps scale
 * by, or look up, the internal rate that the earlier ones have settled.
 */
#include "codec/speech/encoder/control.h"

#include <algorithm>

#include "codec/speech/encoder/rate_selection.h"

namespace varadid::speech {
namespace {

constexpr int kMaxApiRateKhz = 48;
// Multiplied by the internal rate before use: 983 * 16 = 15728 at 16 kHz, a warping of about 0.24.
constexpr int32_t kWarpingPerKhzQ16 = 983;
constexpr int32_t kInitialPitchLogQ15 = 200844;  // 70 Hz

/// The look-ahead and the warping are per kHz of the internal rate.
constexpr ComplexitySettings kComplexities[] = {
    {0, 52429, 6, 8, 3, 1, false, true, 2, 0},
    {1, 49152, 12, 12, kLookaheadMs, 2, false, false, 4, kWarpingPerKhzQ16},
    {2, 45875, 16, 16, kLookaheadMs, 4, true, false, 16, kWarpingPerKhzQ16},
};

// In half decibels, so 19 is 9.5 dB. Entry k belongs to entry k of the profile's `snrCurveRates`.
constexpr std::array<int32_t, 8> kSnrCurveDbQ1 = {19, 31, 35, 39, 43, 47, 54, 64};

void SpeechEnc_ClearFecBuffers(SpeechEncState& state) {
  for (RedundantPayload& buffer : state.redundantBuffers) buffer.usage = 0;
}

/// Sends the buffered signal back to the input rate and through the new resampler, which also warms that one up.
int MoveAnalysisBuffer(SpeechEncState& state, int new_rate_khz) {
  // Holds the whole analysis buffer at 48 kHz, so `apiSampleRate` must not be above 48000.
  std::array<int16_t, kAnalysisMs * kMaxApiRateKhz> at_api_rate;
  SpeechResampler back;
  int result = SpeechCodec_ResamplerInit(back, state.internalRateKhz * 1000, state.apiSampleRate);
  result +=
      SpeechCodec_Resample(back, at_api_rate.data(), state.analysisBuffer.data(), kAnalysisMs * state.internalRateKhz);

  // The old samples have all been read by now, so the converted ones can overwrite them in place.
  result += SpeechCodec_ResamplerInit(state.resampler, state.apiSampleRate, new_rate_khz * 1000);
  return result + SpeechCodec_Resample(state.resampler, state.analysisBuffer.data(), at_api_rate.data(),
                                       kAnalysisMs * state.apiSampleRate / 1000);
}

// Has to run while the state still holds the old internal rate, which tells how the buffered
// samples are to be read.
int SpeechEnc_SetupResamplers(SpeechEncState& state, int new_rate_khz) {
  if (new_rate_khz == state.internalRateKhz && state.apiSampleRate == state.prevApiSampleRate) return kSpeechOk;
  state.prevApiSampleRate = state.apiSampleRate;
  // At a rate of zero no signal has been buffered yet, so there is nothing to convert.
  if (state.internalRateKhz != 0) return MoveAnalysisBuffer(state, new_rate_khz);
  return SpeechCodec_ResamplerInit(state.resampler, state.apiSampleRate, new_rate_khz * 1000);
}

void ForgetSignal(SpeechEncState& state) {
  state.shaping = {};
  state.prefilter = {};
  state.prediction = {};
  state.quantizer = {};
  state.redundantQuantizer.xq = {};
  state.redundantBuffers = {};
  state.transition.transitionState = {};
  state.transition.transitionFrame = state.transition.transitionMode == BandwidthTransition::kWidening;
  state.inputBufferIndex = state.framesInPayload = state.bytesInPayload = state.oldestRedundant = 0;

  // The values from here on have to follow the blanket resets above, which would wipe them out.
  state.prevLag = state.prefilter.prefilterLagPrev = state.quantizer.lagPrev = kInitialLag;
  state.prevSignalType = kUnvoiced;
  state.firstFrameAfterReset = true;
  state.lastGainIndex = 1;
  state.quantizer.prevInvGainQ16 = state.redundantQuantizer.prevInvGainQ16 = kOneQ16;
}

void SpeechEnc_SetInternalRate(SpeechEncState& state, int rate_khz) {
  if (rate_khz == state.internalRateKhz) return;
  ForgetSignal(state);
  state.SetGeometry(rate_khz);
  state.pitchLookahead = kPitchLookaheadMs * rate_khz;
  // 3 ms is 48 samples at 16 kHz, a pitch of about 333 Hz.
  state.prediction.minPitchLag = 3 * rate_khz;
  state.prediction.maxPitchLag = kMaxLagMs * rate_khz;
  state.prediction.pitchLpcWindow = state.frameLength + 2 * state.pitchLookahead;

  const RateProfile& profile = ProfileOf(rate_khz);
  state.muLtpQ8 = profile.muLtpQ8;
  state.bitrateThresholdUp = profile.bitrateThresholdUp;
  state.bitrateThresholdDown = profile.bitrateThresholdDown;
  state.targetRateBps = 0;  // The SNR target has to be worked out again.
  state.rateChanged = true;
}

int SetPacketLength(SpeechEncState& state, int packet_ms) {
  if (packet_ms % kFrameMs != 0 || packet_ms < kFrameMs || packet_ms > kSpeechMaxFramesPerPacket * kFrameMs) {
    return kSpeechBadPacketLength;
  }
  if (packet_ms != state.packetMs) SpeechEnc_ClearFecBuffers(state);
  state.packetMs = packet_ms;
  return kSpeechOk;
}

int SetComplexity(SpeechEncState& state, int complexity) {
  if (complexity < 0 || complexity >= std::ssize(kComplexities)) return kSpeechBadComplexity;
  state.complexity = complexity;
  // Overwriting all the settings brings back the per-kHz values, so the multiplications below do
  // not pile up over repeated calls.
  static_cast<ComplexitySettings&>(state) = kComplexities[complexity];
  state.pitchLpcOrder = std::min(state.pitchLpcOrder, state.lpcOrder);
  state.shapeLookahead *= state.internalRateKhz;
  state.warpingQ16 *= state.internalRateKhz;
  state.shapeWindowLength = state.subframeLength + 2 * state.shapeLookahead;
  return kSpeechOk;
}

void SetBitRate(SpeechEncState& state, int32_t bit_rate) {
  if (bit_rate == state.targetRateBps) return;
  state.targetRateBps = bit_rate;
  const auto& rates = ProfileOf(state.internalRateKhz).snrCurveRates;
  // Leaving out both ends of the table keeps k - 1 and k valid for any rate. A rate beyond the
  // table extends its first or last segment.
  const auto k = std::lower_bound(rates.begin() + 1, rates.end() - 1, bit_rate) - rates.begin();
  const int32_t fraction_q6 = ((bit_rate - rates[k - 1]) << 6) / (rates[k] - rates[k - 1]);
  // Halfway between the entries 35 and 39 the fraction is 32, which gives 35 * 64 + 32 * 4 = 2368,
  // or 18.5 dB in Q7.
  state.targetSnrDbQ7 = (kSnrCurveDbQ1[k - 1] << 6) + fraction_q6 * (kSnrCurveDbQ1[k] - kSnrCurveDbQ1[k - 1]);
}

/// The more loss is expected, the finer the redundant copy, and the more SNR the main stream gives up for it.
void SetRedundancy(SpeechEncState& state) {
  const int32_t loss_percent = std::clamp(state.packetLossPercent, 0, 100);
  const bool affordable = state.targetRateBps >= ProfileOf(state.internalRateKhz).minRedundancyRate;
  if (affordable) state.lbrrGainIncrease = std::max(8 - loss_percent / 2, 0);
  state.lbrrEnabled = affordable && state.useInbandFec != 0 && loss_percent > 1;
  // A loss of 10 percent gives a gain increase of 8 - 5 = 3 and takes 1536 - 384 = 1152 off, or
  // 4.5 dB in Q8. From 16 percent on it is the full 6 dB.
  state.fecSnrCompQ8 = state.lbrrEnabled ? 1536 - 128 * state.lbrrGainIncrease : 0;
}

bool IsSwitch(int value) { return value == 0 || value == 1; }

}  // namespace

int SpeechEnc_InitState(SpeechEncState& state) {
  state = {};
  state.hpSmooth1Q15 = state.hpSmooth2Q15 = kInitialPitchLogQ15;
  state.firstFrameAfterReset = true;
  state.quantizer.prevInvGainQ16 = state.redundantQuantizer.prevInvGainQ16 = kOneQ16;
  SpeechEnc_VoiceActivityInit(state.vad);
  return kSpeechOk;
}

int SpeechEnc_Control(SpeechEncState& state, int packet_ms, int32_t bit_rate, int loss_percent, int use_dtx,
                      int complexity) {
  // The internal rate is passed back unchanged, so this converts the buffer only if the input rate
  // differs from the last one.
  if (state.controlledSinceLastPayload) return SpeechEnc_SetupResamplers(state, state.internalRateKhz);

  const int rate_khz = SpeechEnc_SelectInternalRate(state, bit_rate);
  int result = SpeechEnc_SetupResamplers(state, rate_khz);
  result += SetPacketLength(state, packet_ms);
  SpeechEnc_SetInternalRate(state, rate_khz);
  result += SetComplexity(state, complexity);
  SetBitRate(state, bit_rate);

  // A bad loss percentage or DTX setting hides the errors found before it.
  state.packetLossPercent = loss_percent;
  if (loss_percent < 0 || loss_percent > 100) result = kSpeechBadLossPercent;
  SetRedundancy(state);
  if (!IsSwitch(state.useInbandFec)) result += kSpeechBadFecSetting;
  state.useDtx = use_dtx;
  if (!IsSwitch(use_dtx)) result = kSpeechBadDtxSetting;

  // After an error the next call goes through all the steps again, although the settings that were
  // accepted are already in the state.
  state.controlledSinceLastPayload = result == kSpeechOk;
  return result;
}

}  // namespace varadid::speech
