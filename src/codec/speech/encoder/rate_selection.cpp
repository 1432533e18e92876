/*
 * Picks the encoder's internal sampling rate from the target bit rate, and judges whether the
 * input has enough high-frequency content for the top rate. SpeechEnc_SelectInternalRate adds up
 * the shortfall in bitrateDiff and, without voice activity, lets SwitchDuringSilence begin or
 * complete a change. SpeechEnc_DetectSuperWideband acts on that choice through wbDetected, which
 * makes the selection leave the top rate and limits later steps up to 16 kHz.
 */
#include "codec/speech/encoder/rate_selection.h"

#include <algorithm>

#include "codec/speech/common/vectors.h"
#include "codec/speech/encoder/input_filters.h"

namespace varadid::speech {
namespace {

// The order must match kInternalRatesKhz, since one index serves both tables. The first entry's
// upper threshold, 14000, lies above the second's lower one, 10000, which leaves a gap against
// switching back and forth.
constexpr RateProfile kProfiles[] = {
    {8, 14000, 0, 9000, 13500, {0, 8000, 9000, 11000, 13000, 16000, 22000, 100000}},
    {6, 18000, 10000, 12000, 15500, {0, 10000, 12000, 14000, 17000, 21000, 28000, 100000}},
    {5, 30000, 14000, 15000, 17500, {0, 11000, 14000, 17000, 21000, 26000, 36000, 100000}},
    {4, kInt32Max, 25000, 18000, 19500, {0, 13000, 16000, 19000, 25000, 32000, 46000, 100000}},
};

/// In bit/s times ms: how far the bit rate must have fallen short before the band is narrowed.
constexpr int32_t kMaxBitrateDeficit = 30000000;

int HighestAffordableRateKhz(int32_t target_rate_bps) {
  // A target of 15000 fails 25000 and stops at 14000, the third entry.
  int index = std::size(kProfiles) - 1;
  while (index > 0 && target_rate_bps < kProfiles[index].bitrateThresholdDown) --index;
  return kInternalRatesKhz[index];
}

int SwitchDuringSilence(SpeechEncState& state, int32_t target_rate_bps, int cap_khz) {
  BandwidthTransition& transition = state.transition;
  const int index = RateIndex(state.internalRateKhz);
  const bool only_wideband = state.bandwidth.wbDetected;
  int rate_khz = state.internalRateKhz;

  if (transition.transitionFrame == 0) {
    // With 20 ms packets and a target 5000 bit/s too low, bitrateDiff falls by 100000 a call and
    // gets here after 300 calls, or 6 s.
    if (state.bitrateDiff <= -kMaxBitrateDeficit || (only_wideband && rate_khz == kMaxRateKhz)) {
      transition.transitionFrame = 1;
      transition.transitionMode = BandwidthTransition::kNarrowing;
    }
  } else if (transition.transitionFrame >= kNarrowingFrames &&
             transition.transitionMode == BandwidthTransition::kNarrowing) {
    transition.transitionFrame = 0;
    state.bitrateDiff = 0;
    rate_khz = kInternalRatesKhz[std::max(index - 1, 0)];
  }

  const int highest_khz = only_wideband ? std::min(cap_khz, 16) : cap_khz;
  // A running transition blocks the step up, even a narrowing begun just above.
  if (state.internalRateKhz < highest_khz && target_rate_bps >= state.bitrateThresholdUp &&
      transition.transitionFrame == 0) {
    transition.transitionMode = BandwidthTransition::kWidening;
    state.bitrateDiff = 0;
    rate_khz = kInternalRatesKhz[index + 1];
  }
  return rate_khz;
}

void EndFinishedWidening(BandwidthTransition& transition) {
  if (transition.transitionMode != BandwidthTransition::kWidening) return;
  if (transition.transitionFrame < kWideningFrames) return;
  transition.transitionFrame = 0;
  transition.transitionState = {};
}

}  // namespace

const RateProfile& ProfileOf(int rate_khz) { return kProfiles[RateIndex(rate_khz)]; }

int SpeechEnc_SelectInternalRate(SpeechEncState& state, int32_t target_rate_bps) {
  const int cap_khz = std::min(state.apiSampleRate / 1000, state.maxInternalRateKhz);
  if (state.internalRateKhz == 0) return std::min(HighestAffordableRateKhz(target_rate_bps), cap_khz);
  // A lowered cap applies at once, during speech too and without a transition.
  if (state.internalRateKhz > cap_khz) return cap_khz;

  int rate_khz = state.internalRateKhz;
  if (state.apiSampleRate > 8000) {
    const int32_t surplus = state.packetMs * (target_rate_bps - state.bitrateThresholdDown);
    // A surplus pays a deficit back but is not saved up: the sum stops at 0.
    state.bitrateDiff = std::min(addSat32(state.bitrateDiff, surplus), 0);
    if (!state.vadFlag) rate_khz = SwitchDuringSilence(state, target_rate_bps, cap_khz);
  }
  if (!state.vadFlag) EndFinishedWidening(state.transition);
  return rate_khz;
}

void SpeechEnc_DetectSuperWideband(BandwidthDetector& detector, const int16_t* in, int n) {
  static constexpr Biquad<int16_t> kHighpassQ13[] = {
      {{575, -948, 575}, {14613, 6868}},
      {{575, -221, 575}, {12883, 7337}},
      {{575, 104, 575}, {11586, 7911}},
  };
  constexpr int32_t kPowerThreshold = 10;
  constexpr int32_t kConvincingSamples = 7200;
  constexpr int32_t kPatienceMs = 15000;

  const int length = std::clamp(n, 0, kMaxFrameLength);
  std::array<int16_t, kMaxFrameLength> high_band;
  // The sections run in series: the first reads the input, the others filter high_band in place.
  for (size_t i = 0; i < std::size(kHighpassQ13); ++i) {
    SpeechCodec_Biquad(i == 0 ? in : high_band.data(), kHighpassQ13[i], detector.swbHighpassState[i], high_band.data(),
                       length);
  }

  const Energy energy = SpeechCodec_SumSqrShift(high_band.data(), length);
  const bool above = energy.value > (kPowerThreshold * length) >> energy.shift;
  // Quiet frames count back towards 0. At 480 samples a frame, 16 loud ones in a row pass 7200.
  detector.swbSamplesAboveThreshold = std::max(detector.swbSamplesAboveThreshold + (above ? n : -n), 0);
  if (detector.swbSamplesAboveThreshold > kConvincingSamples) detector.swbDetected = true;
  if (detector.activeSpeechMs > kPatienceMs && !detector.swbDetected) detector.wbDetected = true;
}

}  // namespace varadid::speech
