/*
 * Takes blocks of samples to the frequency domain and back, and adds background noise to the
 * spectrum in between. Analyse scales each block up and reports the shift as `q`, which has to
 * travel with the spectrum: ComfortNoise::Add needs it to compare blocks of different scale, and
 * Synthesise to undo it. Noise floors and the overlap carry over from block to block, so blocks
 * must come in order.
 */
#include "processing/mobile_echo/spectra.h"

#include <algorithm>
#include <cstdlib>

#include "processing/mobile_echo/tables.h"
#include "signal/siglib.h"

namespace vozerididozirar::mobile_echo {
namespace {

constexpr RealFftPlan kFftPlan = {7};

int32_t WindowQ14(int index) { return kRootWindowQ14[std::min(index, kFftLength - index)]; }

uint16_t MagnitudeOf(int16_t real, int16_t imaginary) {
  // With one part zero the sum is the exact magnitude, and no root is needed.
  if (real == 0 || imaginary == 0) return static_cast<uint16_t>(std::abs(real + imaginary));
  return static_cast<uint16_t>(SigLib_SqrtFloor(SaturatingAdd32(real * real, imaginary * imaginary)));
}

}  // namespace

Magnitudes Analyse(const TimeBuffer& samples, Spectrum& spectrum) {
  // A peak of 1000 gives q = 5, as 1000 << 5 = 32000 is the most that fits.
  Magnitudes magnitudes{.q = Norm16(SigLib_MaxAbsInt16(samples.data(), kFftLength))};
  TimeBuffer windowed;
  for (int i = 0; i < kFftLength; ++i) windowed[i] = Wrap16(Wrap16(samples[i] << magnitudes.q) * WindowQ14(i) >> 14);
  SigLib_RealFftForward(&kFftPlan, windowed.data(), spectrum.data());
  spectrum[1] = spectrum.back() = 0;
  for (int bin = 0; bin < kBins; ++bin) magnitudes.bins[bin] = MagnitudeOf(spectrum[2 * bin], spectrum[2 * bin + 1]);
  return magnitudes;
}

void Synthesise(const Spectrum& spectrum, int q, std::array<int16_t, kBlockLength>& overlap, int16_t* out) {
  TimeBuffer samples;
  const int shift = SigLib_RealFftInverse(&kFftPlan, spectrum.data(), samples.data()) - q;
  for (int i = 0; i < kBlockLength; ++i) {
    // The window's square and that of its other half sum to one, so the old overlap must be added
    // before the next line replaces it.
    out[i] = Saturate16(ShiftLeft(RoundingShiftRight(samples[i] * WindowQ14(i), 14), shift) + overlap[i]);
    overlap[i] = Saturate16(ShiftLeft(samples[kBlockLength + i] * WindowQ14(kBlockLength + i) >> 14, shift));
  }
}

// Falls towards anything lower, and otherwise creeps up by 1/2048. A level too small for such a step counts blocks.
void ComfortNoise::Floor::Follow(int32_t magnitude_q15, int fall_shift) {
  constexpr int kBlocksPerStep = 5;
  if (magnitude_q15 < level_q15) {
    blocks_too_low = 0;
    // Below this the shifted difference would be 0, so the level falls by 1 every fifth block
    // instead.
    if (level_q15 >= 1 << fall_shift) {
      level_q15 -= (level_q15 - magnitude_q15) >> fall_shift;
    } else if (++blocks_too_high >= kBlocksPerStep) {
      --level_q15;
      blocks_too_high = 0;
    }
    return;
  }
  blocks_too_high = 0;
  if (level_q15 >= 1 << 19) {
    // Divides first, because from about 1 << 20 the product with 2049 would overflow 32 bits.
    level_q15 = (level_q15 >> 11) * 2049;
  } else if (level_q15 >= 1 << 11) {
    level_q15 = level_q15 * 2049 >> 11;
  } else if (++blocks_too_low >= kBlocksPerStep) {
    level_q15 += (level_q15 >> 9) + 1;
    blocks_too_low = 0;
  }
}

void ComfortNoise::Add(const Magnitudes& near_end, const Gains& gains_q14, Spectrum& spectrum) {
  constexpr int kFastBlocks = 100;
  const int fall_shift = blocks_ < kFastBlocks ? 6 : 9;
  blocks_ = std::min(blocks_ + 1, kFastBlocks);
  const int to_q15 = 15 - near_end.q;
  std::array<int16_t, kLastBin> random;
  SigLib_RandomUniformArray(random.data(), kLastBin, &seed_);

  for (int bin = 0; bin < kBins; ++bin) {
    Floor& floor = floors_[bin];
    floor.Follow(near_end.bins[bin] << to_q15, fall_shift);
    // Keeps the floor within 15 bits at this block's scale, so the product with the gain below
    // fits 32 bits.
    if (floor.level_q15 >> to_q15 > kInt16Max) floor.level_q15 = kInt16Max << to_q15;
    if (bin == 0) continue;

    const int32_t noise = (kUnityQ14 - gains_q14[bin]) * (floor.level_q15 >> to_q15) >> 14;
    const Phasor phase = kPhasors[359 * random[bin - 1] >> 15];
    spectrum[2 * bin] = Saturate16(spectrum[2 * bin] + (noise * phase.cos_q13 >> 13));
    // The last bin is real, so its imaginary part stays 0.
    if (bin < kLastBin) spectrum[2 * bin + 1] = Saturate16(spectrum[2 * bin + 1] - (-noise * phase.sin_q13 >> 13));
  }
}

}  // namespace vozerididozirar::mobile_echo
