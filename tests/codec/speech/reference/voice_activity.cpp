/*
 * Judges how much speech a frame holds by comparing the energies of four bands with a running
 * noise estimate. The noise takes in this frame's energies before any ratio is formed, and the
 * activity found from the ratios then sets how fast the quality of each band may move. Filter
 * memories, noise levels and smoothed ratios carry over in the state, so frames must come in
 * sequence.
 */
#include "voice_activity.h"

#include <vector>

#include "notation.h"

namespace reference {
namespace {

using namespace speech;

// Averages reciprocals of the energy. The weight falls from 1024 at the noise level to 128 at
// eight times that level, so loud frames hardly lift the estimate. Early on `min_coef` sets a
// higher floor: 32767 at a count of 15, still 520 at 999, then 0.
void TrackNoise(SpeechVadState& state, const std::array<int64_t, 4>& band_energy) {
  const int64_t min_coef = state.frameCounter < 1000 ? 32767 / ((state.frameCounter >> 4) + 1) : 0;
  for (int b = 0; b < 4; ++b) {
    // The bias is above zero, so the division below is defined even for a silent band.
    const int64_t energy = AddPosSat32(band_energy[b], state.noiseLevelBias[b]);
    const int64_t inverse = kInt32Max / energy;
    int64_t coef;
    if (energy > state.noiseLevel[b] * 8) {
      coef = 128;
    } else if (energy < state.noiseLevel[b]) {
      coef = 1024;
    } else {
      coef = Mulwb(Mulww(inverse, state.noiseLevel[b]), 2048);
    }
    coef = std::max(coef, min_coef);
    state.inverseNoiseLevel[b] = Mlawb(state.inverseNoiseLevel[b], inverse - state.inverseNoiseLevel[b], coef);
    state.noiseLevel[b] = std::min(kInt32Max / state.inverseNoiseLevel[b], int64_t{(1 << 24) - 1});
  }
  ++state.frameCounter;
}

}  // namespace

SpeechVadState::SpeechVadState() {
  noiseLevelBias = {50, 25, 16, 12};
  for (int b = 0; b < 4; ++b) {
    noiseLevel[b] = 100 * noiseLevelBias[b];
    inverseNoiseLevel[b] = kInt32Max / noiseLevel[b];
    smoothedRatioQ8[b] = 25600;
  }
  frameCounter = 15;
}

SpeechVadResult SpeechVoiceActivity(SpeechVadState& state, std::span<const int16_t> frame) {
  const int n = static_cast<int>(frame.size());

  // Bands from the lowest: three two-band splits.
  std::vector<int16_t> half(n / 2), quarter(n / 4);
  std::array<std::vector<int16_t>, 4> bands = {std::vector<int16_t>(n / 8), std::vector<int16_t>(n / 8),
                                               std::vector<int16_t>(n / 4), std::vector<int16_t>(n / 2)};
  varadid::speech::SpeechCodec_AnaFiltBank1(frame.data(), state.splits[0], half.data(), bands[3].data(), n);
  varadid::speech::SpeechCodec_AnaFiltBank1(half.data(), state.splits[1], quarter.data(), bands[2].data(), n / 2);
  varadid::speech::SpeechCodec_AnaFiltBank1(quarter.data(), state.splits[2], bands[0].data(), bands[1].data(), n / 4);

  // The differentiator on the lowest band, in 16 bits.
  std::vector<int16_t>& lowest = bands[0];
  const int l = n / 8;
  lowest[l - 1] = Int16(lowest[l - 1] >> 1);
  const int16_t halved_last = lowest[l - 1];
  // Running downwards lets each sample lose its halved predecessor before that one changes: 2, 4,
  // 8 after a state of 0 become 1, 1, 2, and the halved last sample, 4, is kept for the next
  // frame.
  for (int i = l - 1; i > 0; --i) {
    lowest[i - 1] = Int16(lowest[i - 1] >> 1);
    lowest[i] = Int16(lowest[i] - lowest[i - 1]);
  }
  lowest[0] = Int16(lowest[0] - state.differentiatorState);
  state.differentiatorState = halved_last;

  // Band energies, the look-ahead subframe counting half.
  std::array<int64_t, 4> energy{};
  for (int b = 0; b < 4; ++b) {
    const int length = n >> std::min(4 - b, 3);
    // A frame of 240 gives the two lowest bands 30 samples each, so subframes of 7 leave the last
    // two uncounted.
    const int sub = length / 4;
    energy[b] = state.lastSubframeEnergy[b];
    for (int s = 0; s < 4; ++s) {
      int64_t sum = 0;
      for (int i = 0; i < sub; ++i) {
        const int64_t x = bands[b][s * sub + i] >> 3;
        sum += x * x;
      }
      energy[b] = AddPosSat32(energy[b], s < 3 ? sum : sum >> 1);
      // Stored whole: what counts half here opens the next frame's total at full weight.
      if (s == 3) state.lastSubframeEnergy[b] = sum;
    }
  }

  TrackNoise(state, energy);

  constexpr int64_t kTiltWeights[] = {30000, 6000, -12000, -12000};
  std::array<int64_t, 4> ratio_q8{};
  int64_t sum_squares = 0;
  int64_t tilt = 0;
  for (int b = 0; b < 4; ++b) {
    const int64_t speech_energy = energy[b] - state.noiseLevel[b];
    if (speech_energy <= 0) {
      ratio_q8[b] = 256;
      continue;
    }
    ratio_q8[b] = energy[b] < (1 << 23) ? (energy[b] << 8) / (state.noiseLevel[b] + 1)
                                        : energy[b] / ((state.noiseLevel[b] >> 8) + 1);
    int64_t snr_q7 = Lin2Log(ratio_q8[b]) - 1024;
    sum_squares += snr_q7 * snr_q7;
    // Weak speech counts less, but only in the tilt, as the squares are already summed: at 2^18
    // the root, 512 << 6, is one half in Q16.
    if (speech_energy < (1 << 20)) snr_q7 = Mulwb(SqrtApprox(speech_energy) << 6, snr_q7);
    tilt = Mlawb(tilt, kTiltWeights[b], snr_q7);
  }

  SpeechVadResult result{};
  sum_squares /= 4;
  result.snrDbQ7 = Int16(3 * SqrtApprox(sum_squares));
  int64_t activity_q15 = SigmoidQ15(Mulwb(45000, result.snrDbQ7) - 128);
  result.tiltQ15 = (SigmoidQ15(tilt) - 16384) << 1;

  int64_t speech_energy_sum = 0;
  for (int b = 0; b < 4; ++b) speech_energy_sum += (b + 1) * ((energy[b] - state.noiseLevel[b]) >> 4);
  if (speech_energy_sum <= 0) {
    activity_q15 >>= 1;
  } else if (speech_energy_sum < 32768) {
    // The factor runs from one half near 0 to one at 32768: a sum of 8192 gives 49152, three
    // quarters.
    activity_q15 = Mulwb(32768 + SqrtApprox(speech_energy_sum << 15), activity_q15);
  }
  result.activityQ8 = std::min<int64_t>(activity_q15 >> 7, 255);

  // Squaring the activity freezes the ratios in quiet frames: 589 gives a coefficient of 0, 32767
  // gives 1023.
  const int64_t coef = Mulwb(4096, Mulwb(activity_q15, activity_q15));
  for (int b = 0; b < 4; ++b) {
    state.smoothedRatioQ8[b] = Mlawb(state.smoothedRatioQ8[b], ratio_q8[b] - state.smoothedRatioQ8[b], coef);
    const int64_t band_snr_q7 = 3 * (Lin2Log(state.smoothedRatioQ8[b]) - 1024);
    result.qualityQ15[b] = SigmoidQ15((band_snr_q7 - 2048) >> 4);
  }
  return result;
}

}  // namespace reference
