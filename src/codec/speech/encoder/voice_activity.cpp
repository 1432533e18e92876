/*
 * Estimates how likely a frame is to hold speech, along with its SNR, its spectral tilt and a
 * quality per band. SpeechEnc_VoiceActivity splits the frame into bands, updates the noise levels
 * with it, and takes what lies above them as speech. SpeechVadState carries filter memories, noise
 * levels and smoothed ratios from frame to frame, so it needs SpeechEnc_VoiceActivityInit first
 * and then the frames in order.
 */
#include "codec/speech/encoder/voice_activity.h"

#include <algorithm>
#include <span>
#include <utility>

namespace varadid::speech {
namespace {

constexpr int32_t kMaxNoiseLevel = (1 << 24) - 1;  // Leaves seven bits of headroom.
constexpr int kFastTrackingFrames = 1000;

/// log2 of a Q8 ratio, in Q7.
int32_t LogRatioQ7(int32_t ratio_q8) { return SpeechCodec_Lin2Log(ratio_q8) - 8 * 128; }

/// Takes hum and rumble out of the lowest band.
void Differentiate(std::span<int16_t> band, int16_t& previous) {
  for (int16_t& sample : band) {
    // Halving first keeps the difference of two samples within 16 bits.
    const int16_t halved = Wrap16(sample >> 1);
    sample = Wrap16(halved - std::exchange(previous, halved));
  }
}

/// The last quarter of a frame is look-ahead: it counts half now, and in full with the next frame.
int32_t BandEnergy(std::span<const int16_t> band, int32_t& last_quarter_energy) {
  const size_t quarter_length = band.size() / 4;
  // If the previous frame left 8 and the quarters now hold 10, 20, 30 and 40, the result is 8 + 10
  // + 20 + 30 + 20 = 88, and 40 is kept.
  int32_t energy = last_quarter_energy;
  for (size_t quarter = 0; quarter < 4; ++quarter) {
    int32_t sum = 0;
    for (const int16_t x : band.subspan(quarter * quarter_length, quarter_length)) sum = mlabb(sum, x >> 3, x >> 3);
    energy = addPosSat32(energy, quarter < 3 ? sum : sum >> 1);
    last_quarter_energy = sum;
  }
  return energy;
}

PerVadBand BandEnergies(SpeechVadState& state, const int16_t* frame, int length) {
  std::array<std::array<int16_t, kMaxFrameLength / 2>, kVadBands> bands;
  int16_t* const low = bands[0].data();
  SpeechCodec_AnaFiltBank1(frame, state.analysisState0, low, bands[3].data(), length);
  SpeechCodec_AnaFiltBank1(low, state.analysisState1, low, bands[2].data(), length / 2);
  SpeechCodec_AnaFiltBank1(low, state.analysisState2, low, bands[1].data(), length / 4);
  Differentiate(std::span(bands[0]).first(length / 8), state.differentiatorState);

  PerVadBand energies;
  for (int b = 0; b < kVadBands; ++b) {
    // For 480 samples the bands hold 60, 60, 120 and 240, lowest first: the last split yields two
    // of equal length.
    const int band_length = length >> std::min(kVadBands - b, 3);
    energies[b] = BandEnergy(std::span(bands[b]).first(band_length), state.lastSubframeEnergy[b]);
  }
  return energies;
}

/// Smooths the inverse of each band's energy, in which the quiet frames weigh most.
void SpeechEnc_NoiseLevels(const PerVadBand& energies, SpeechVadState& state) {
  const bool starting = state.frameCounter < kFastTrackingFrames;
  // A counter of 15 gives a share of about one half, 16 a quarter, and so on down, so a poor first
  // guess fades fast.
  const int32_t min_share_q16 = starting ? kInt16Max / ((state.frameCounter >> 4) + 1) : 0;
  for (int b = 0; b < kVadBands; ++b) {
    const int32_t noise = state.noiseLevel[b];
    // The bias also keeps a silent band from causing a division by zero below.
    const int32_t energy = addPosSat32(energies[b], state.noiseLevelBias[b]);
    const int32_t inverse = kInt32Max / energy;
    // Between the limits the share is about 1024 * noise / energy, which joins both ends smoothly:
    // 1024 at equal levels, 512 at twice the noise, 128 at eight times.
    const int32_t share_q16 = energy > 8 * noise ? 128 : energy < noise ? 1024 : mulwb(mulww(inverse, noise), 2048);
    state.inverseNoiseLevel[b] = Approach(state.inverseNoiseLevel[b], inverse, std::max(share_q16, min_share_q16));
    state.noiseLevel[b] = std::min(kInt32Max / state.inverseNoiseLevel[b], kMaxNoiseLevel);
  }
  state.frameCounter = addPosSat32(state.frameCounter, 1);
}

int32_t RatioQ8(int32_t energy, int32_t noise) {
  if (energy <= noise) return kOneQ8;
  // From 2^23 on, the energy has no room for 8 more bits, so the noise is shifted down instead. An
  // energy of 1000 over a noise of 99 gives 256000 / 100 = 2560, or 10.0.
  return energy < 1 << 23 ? (energy << 8) / (noise + 1) : energy / ((noise >> 8) + 1);
}

void MeasureSnrAndTilt(const PerVadBand& speech_energies, const PerVadBand& ratios_q8, VoiceActivity& result) {
  constexpr PerVadBand kTiltWeights = {30000, 6000, -12000, -12000};
  constexpr int32_t kQuietSpeechEnergy = 1 << 20;
  int32_t squares_q14 = 0;
  int32_t tilt_q5 = 0;
  for (int b = 0; b < kVadBands; ++b) {
    if (speech_energies[b] <= 0) continue;
    int32_t snr_q7 = LogRatioQ7(ratios_q8[b]);
    squares_q14 = mlabb(squares_q14, snr_q7, snr_q7);
    // Comes after the squares, so it weakens the tilt but not the SNR. An energy of 2^18 gives 512
    // << 6, a factor of one half.
    if (speech_energies[b] < kQuietSpeechEnergy) snr_q7 = mulwb(SpeechEnc_SqrtApprox(speech_energies[b]) << 6, snr_q7);
    tilt_q5 = mlawb(tilt_q5, kTiltWeights[b], snr_q7);
  }
  // A doubling of power is about 3 dB: a ratio of 16 in all bands gives 4 * 3 = 12 dB.
  result.snrDbQ7 = Wrap16(3 * SpeechEnc_SqrtApprox(squares_q14 / kVadBands));
  result.tiltQ15 = (SpeechCodec_SigmoidQ15(tilt_q5) - kOneQ14) << 1;
}

/// A sigmoid of the SNR, up to halved for a weak signal.
int32_t SpeechProbabilityQ15(int32_t snr_db_q7, const PerVadBand& speech_energies) {
  const int32_t probability_q15 = SpeechCodec_SigmoidQ15(mulwb(45000, snr_db_q7) - 128);
  int32_t power = 0;
  for (int b = 0; b < kVadBands; ++b) power += (b + 1) * (speech_energies[b] >> 4);
  if (power <= 0) return probability_q15 >> 1;
  // A power of 8192 has the root 16384 here, which scales the probability by 0.75.
  return power < kOneQ15 ? mulwb(kOneQ15 + SpeechEnc_SqrtApprox(power << 15), probability_q15) : probability_q15;
}

}  // namespace

void SpeechEnc_VoiceActivityInit(SpeechVadState& state) {
  state = {};
  for (int b = 0; b < kVadBands; ++b) {
    state.noiseLevelBias[b] = 50 / (b + 1);  // Roughly pink.
    state.noiseLevel[b] = 100 * state.noiseLevelBias[b];
    state.inverseNoiseLevel[b] = kInt32Max / state.noiseLevel[b];
  }
  state.smoothedRatioQ8.fill(100 * kOneQ8);
  state.frameCounter = 15;
}

VoiceActivity SpeechEnc_VoiceActivity(SpeechVadState& state, const int16_t* frame, int length) {
  const PerVadBand energies = BandEnergies(state, frame, length);
  SpeechEnc_NoiseLevels(energies, state);

  PerVadBand speech_energies;
  PerVadBand ratios_q8;
  for (int b = 0; b < kVadBands; ++b) {
    speech_energies[b] = energies[b] - state.noiseLevel[b];
    ratios_q8[b] = RatioQ8(energies[b], state.noiseLevel[b]);
  }

  VoiceActivity result;
  MeasureSnrAndTilt(speech_energies, ratios_q8, result);
  const int32_t activity_q15 = SpeechProbabilityQ15(result.snrDbQ7, speech_energies);
  result.activityQ8 = std::min(activity_q15 >> 7, kOneQ8 - 1);

  constexpr int32_t kMediocreSnrDbQ7 = 16 * 128;
  // At most about 1/64, and it falls with the square of the activity, so pauses hardly move the
  // ratios.
  const int32_t share_q16 = mulwb(4096, mulwb(activity_q15, activity_q15));
  for (int b = 0; b < kVadBands; ++b) {
    state.smoothedRatioQ8[b] = Approach(state.smoothedRatioQ8[b], ratios_q8[b], share_q16);
    result.qualityQ15[b] = SpeechCodec_SigmoidQ15((3 * LogRatioQ7(state.smoothedRatioQ8[b]) - kMediocreSnrDbQ7) >> 4);
  }
  return result;
}

}  // namespace varadid::speech
