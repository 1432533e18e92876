/*
 * Rates how much a frame stands out from the frames before it, as a smoothed log ratio of voice to
 * no voice. Each frame is reduced to a low-band energy, whose normalising shift becomes a coarse
 * logarithmic level. That level updates short and long running statistics, and its distance from
 * the long-term mean drives the ratio. Filters, statistics and ratio live in the detector, so
 * frames must arrive in order, with one detector per signal.
 */
#include "processing/gain/level_detector.h"

#include <algorithm>

#include "signal/siglib_math.h"

namespace vozerididozirar {
namespace {

constexpr int kLongTermFrames = 250;
constexpr int32_t kLogRatioLimitQ10 = 2 << 10;

/// The energy of the frame, taken down to 4 kHz and high-passed.
uint32_t LowBandEnergy(GainCoreLevelDetector& detector, const int16_t* samples, int count) {
  constexpr int kSamplesAt8kHz = 80;
  int16_t averaged[kSamplesAt8kHz];
  // Any count other than 80 is read as 160 samples, averaged in pairs.
  if (count != kSamplesAt8kHz) {
    for (int i = 0; i < kSamplesAt8kHz; ++i) averaged[i] = Wrap16((samples[2 * i] + samples[2 * i + 1]) >> 1);
    samples = averaged;
  }
  int16_t low_band[kSamplesAt8kHz / 2];
  SigLib_DownsampleBy2(samples, kSamplesAt8kHz, low_band, detector.downsampling_state);

  uint32_t energy = 0;
  for (const int16_t sample : low_band) {
    const int32_t filtered = sample + detector.high_pass_state;
    // The state carries 600/1024 of the output less the input, so a constant offset dies away: a
    // steady 1000 comes out as 1000, 585, 342 and so on.
    detector.high_pass_state = Wrap16(((600 * filtered) >> 10) - sample);
    // The shift by 6 keeps the sum of 40 squares within 32 bits even at full scale.
    energy += MulShiftRight32(filtered, filtered, 6);
  }
  return energy;
}

void UpdateDeviation(GainCoreLevelDetector::Statistics& statistics) {
  // Rounding takes the variance of a constant level, such as digital silence, below zero.
  const int32_t variance_q20 = (statistics.mean_square_q8 << 12) - statistics.mean_q10 * statistics.mean_q10;
  statistics.deviation_q10 = SigLib_Sqrt(std::max(variance_q20, 0));
}

}  // namespace

// Setting the lowest bit gives zero energy a defined norm and leaves that of any other energy
// unchanged.
int EnergyNorm(uint32_t energy) { return NormU32(energy | 1); }

int16_t GainCore_RunLevelDetector(GainCoreLevelDetector& detector, const int16_t* samples, int count) {
  // Doubling the energy adds 2048. The level runs from -32768 for silence to 30720.
  const int32_t level_q10 = (15 - EnergyNorm(LowBandEnergy(detector, samples, count))) * 2048;
  const int32_t square_q8 = (level_q10 * level_q10) >> 12;

  auto& recent = detector.short_term;
  recent.mean_q10 = (15 * recent.mean_q10 + level_q10) >> 4;
  recent.mean_square_q8 = (15 * recent.mean_square_q8 + square_q8) / 16;
  UpdateDeviation(recent);

  // The count starts at 3 and rises before use, so the first frame weighs 1/5, and later ones ever
  // less, down to 1/251.
  if (detector.frames < kLongTermFrames) ++detector.frames;
  const int32_t past = detector.frames;
  auto& usual = detector.long_term;
  usual.mean_q10 = (past * usual.mean_q10 + level_q10) / (past + 1);
  usual.mean_square_q8 = (past * usual.mean_square_q8 + square_q8) / (past + 1);
  UpdateDeviation(usual);

  // 3/16 of the frame's distance from the mean, in deviations, and 13/16 of the last ratio.
  const int64_t distance = SigLib_DivI32ByI16(12288 * Wrap16(level_q10 - usual.mean_q10), usual.deviation_q10);
  const int64_t log_ratio = (distance + 52 * detector.log_ratio_q10) >> 6;
  // The limit lets the ratio fall soon after a loud stretch: from 2048, frames at the mean give
  // 1664, then 1352.
  detector.log_ratio_q10 = Wrap16(std::clamp<int64_t>(log_ratio, -kLogRatioLimitQ10, kLogRatioLimitQ10));
  return detector.log_ratio_q10;
}

}  // namespace vozerididozirar
