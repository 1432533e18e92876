/*
 * Turns the adaptive filter's error into output with the remaining echo suppressed, one block at a
 * time. Coherences between near end, error and far end decide whether the block is near speech,
 * echo or neither, and that choice supplies a gain for each bin. Overdrive then sets the exponent
 * that deepens the gains, the kernels apply them and add comfort noise, and overlap-add makes the
 * samples. Higher bands follow with one common gain. Running averages, minima, decisions and the
 * overlap carry over between blocks, so blocks must come in order and once each.
 */
#include "processing/echo/residual_suppressor.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "processing/echo/fft128.h"

namespace vozerididozirar::echo_canceller {
namespace {

// By EchoSuppressionLevel.
constexpr float kTargetLogGain[] = {-6.9F, -11.5F, -18.4F};
constexpr float kLeastOverdriveExtended[] = {3, 6, 15};
constexpr float kLeastOverdriveNormal[] = {1, 2, 5};

// By rate multiple, less one.
constexpr Smoothing kSmoothingExtended[] = {{0.9F, 0.1F}, {0.92F, 0.08F}};
// Indexed by the rate multiple less one, so only multiples 1 and 2 are covered.
constexpr Smoothing kSmoothingNormal[] = {{0.9F, 0.1F}, {0.93F, 0.07F}};

// At 8 kHz. The rate multiple scales them to the same times and frequencies at 16 kHz.
constexpr int kBlocksPerSearch = 10;
// A bin is 62.5 Hz wide at 8 kHz and 125 Hz at 16 kHz, so bins 4 to 27 become bins 2 to 13.
constexpr int kFirstPreferredBin = 4;
constexpr int kPreferredBins = 24;
constexpr float kLocalMinimumCreep = 0.0008F;
// Per block of 8 ms at 8 kHz: a minimum of 0.5 needs about 830 blocks, or nearly 7 seconds, to get
// back to 1.
constexpr float kIncoherenceMinimumCreep = 0.0006F;

constexpr float kDivergenceHysteresis = 1.05F;
/// An error 13 dB above the near end.
constexpr float kHopelessDivergence = 19.95F;

/// Below these, the near end follows the far end, and a gain is deep enough to set the overdrive by.
constexpr float kEchoIncoherence = 0.75F;
constexpr float kDeepGain = 0.6F;

constexpr float kHighBandNoiseShare = 0.4F;

float Mean(std::span<const float> values) {
  return std::accumulate(values.begin(), values.end(), 0.0F) / static_cast<float>(values.size());
}

float ClampSample(float sample) { return std::clamp(sample, -32768.0F, 32767.0F); }

/// The higher bands have no filter of their own: they get the mean gain of the upper half of the lowest one.
void ScaleHighBands(std::span<const TimeBuffer> near_bands, const PerBin& gains, const Spectrum& noise_spectrum,
                    std::span<Block> out) {
  // Bins 32 to 63; the last bin is left out.
  const float gain = Mean(std::span(gains).subspan(kLastBin / 2, kLastBin / 2));
  const TimeBuffer noise = InverseTransform(noise_spectrum);
  for (size_t band = 1; band < near_bands.size(); ++band) {
    const float noise_share = band == 1 ? kHighBandNoiseShare : 0;
    // The first half of each buffer is used, to match the one-block delay that overlap-add gives
    // the lowest band.
    for (int k = 0; k < kBlockLength; ++k) {
      out[band][k] = ClampSample(near_bands[band][k] * gain + noise_share * noise[k]);
    }
  }
}

}  // namespace

float Overdrive::Update(float lowest_gain, float target_log_gain, float least, int rate_multiple) {
  // While the gain is still falling, wait for the bottom.
  if (lowest_gain < kDeepGain && lowest_gain < local_minimum_) {
    local_minimum_ = gain_minimum_ = lowest_gain;
    // The count already drops to 1 in this call. The exponent is recomputed on the next block,
    // unless that one brings another minimum and starts the wait again.
    blocks_to_change_ = 2;
  }
  local_minimum_ = std::min(local_minimum_ + kLocalMinimumCreep / rate_multiple, 1.0F);
  if (blocks_to_change_ > 0 && --blocks_to_change_ == 0) {
    // Solves gain^x = target in logarithms: a minimum of 0.1 and a target of -6.9 give -6.9 / -2.3
    // = 3, and 0.1^3 is 0.001. kTiny keeps a gain of 0 out of the logarithm.
    wanted_ = std::max(target_log_gain / (std::log(gain_minimum_ + kTiny) + kTiny), least);
  }

  // Quick to suppress more, slow to let go.
  smoothed_ = wanted_ < smoothed_ ? 0.99F * smoothed_ + 0.01F * wanted_ : 0.9F * smoothed_ + 0.1F * wanted_;
  return smoothed_;
}

Spectrum ResidualSuppressor::EchoCanceller_SuppressResidual(const Input& in, AdaptiveFilter& filter,
                                                            std::span<Block> out) {
  Spectrum residual;
  // Has to come first, as it also fills in the spectrum that everything below works on.
  const Coherences coherences = MeasureCoherence(in, filter, residual);

  const float least_overdrive = (in.extended_filter ? kLeastOverdriveExtended : kLeastOverdriveNormal)[in.level];
  Gains gains = ChooseGains(coherences, least_overdrive);
  const float overdrive = overdrive_.Update(gains.lowest, kTargetLogGain[in.level], least_overdrive, rate_multiple_);
  // From here on gains.bins holds the deepened gains, which the comfort noise and the higher bands
  // both need.
  kernels_.EchoCanceller_ShapeSuppression(gains.reference, overdrive, gains.bins, residual);

  const bool split = in.near_bands.size() > 1;
  Spectrum high_band_noise;
  kernels_.EchoCanceller_AddComfortNoise(in.noise_power, gains.bins, seed_, residual,
                                         split ? &high_band_noise : nullptr);
  // Synthesise works on a copy, so the spectrum returned is still conjugated, comfort noise
  // included.
  Synthesise(residual, out[0]);
  if (split) ScaleHighBands(in.near_bands, gains.bins, high_band_noise, out);
  return residual;
}

std::span<const float> ResidualSuppressor::PreferredBand(const PerBin& bins) const {
  return std::span(bins).subspan(kFirstPreferredBin / rate_multiple_, kPreferredBins / rate_multiple_);
}

Coherences ResidualSuppressor::MeasureCoherence(const Input& in, AdaptiveFilter& filter, Spectrum& residual) {
  far_history_.Push(in.windowed_far);
  // Every 10 blocks at 8 kHz and every 20 at 16 kHz, which is 80 ms either way.
  blocks_since_search_ = (blocks_since_search_ + 1) % (kBlocksPerSearch * rate_multiple_);
  // The partition's index is also an age in far_history_. It picks the far block whose echo is
  // strongest in the present near end.
  if (blocks_since_search_ == 0) echo_partition_ = filter.StrongestPartition();

  // Windowed like the far end, so that the coherences compare like with like.
  const Spectrum near_end = TransformWindowed(in.near_bands[0]);
  const Spectrum error = TransformWindowed(in.error);
  const Smoothing smoothing = (in.extended_filter ? kSmoothingExtended : kSmoothingNormal)[rate_multiple_ - 1];
  const Coherences coherences =
      kernels_.EchoCanceller_Coherence(near_end, error, far_history_[echo_partition_], smoothing, smoothed_);

  // With a near energy of 100, the state begins when the error exceeds 100 and ends only once it
  // is down to about 95.
  diverged_ = coherences.error_energy * (diverged_ ? kDivergenceHysteresis : 1) > coherences.near_energy;
  residual = diverged_ ? near_end : error;
  if (!in.extended_filter && coherences.error_energy > kHopelessDivergence * coherences.near_energy) filter.Forget();
  return coherences;
}

ResidualSuppressor::Gains ResidualSuppressor::ChooseGains(const Coherences& coherences, float least_overdrive) {
  PerBin far_incoherence;
  for (int bin = 0; bin < kBins; ++bin) far_incoherence[bin] = 1 - coherences.near_far[bin];

  // Both are close to 1 when only the near end talks.
  const float incoherence = 1 - Mean(PreferredBand(coherences.near_far));
  const float untouched = Mean(PreferredBand(coherences.near_error));
  // Between the two sets of limits the last decision stands: 0.96 and 0.85 change nothing, which
  // keeps the choice from flickering.
  if (untouched > 0.98F && incoherence > 0.9F) {
    near_talk_ = true;
  } else if (untouched < 0.95F || incoherence < 0.8F) {
    near_talk_ = false;
  }

  if (incoherence < kEchoIncoherence) incoherence_minimum_ = std::min(incoherence_minimum_, incoherence);
  // Read before the minimum creeps up, so a block that has just shown echo counts at once.
  const bool has_echo_path = incoherence_minimum_ < 1;
  incoherence_minimum_ = std::min(incoherence_minimum_ + kIncoherenceMinimumCreep / rate_multiple_, 1.0F);
  // Changes only the wanted exponent; the Update that follows in this block moves the smoothed one
  // towards it.
  if (!has_echo_path) overdrive_.Relax(least_overdrive);

  echo_present_ = has_echo_path && !near_talk_;
  if (echo_present_) return EchoGains(coherences.near_error, far_incoherence);
  // Near speech has priority over a missing echo path. Here and below, the band's mean serves as
  // both reference and lowest gain.
  if (near_talk_) return {coherences.near_error, untouched, untouched};
  return {far_incoherence, incoherence, incoherence};
}

ResidualSuppressor::Gains ResidualSuppressor::EchoGains(const PerBin& near_error, const PerBin& far_incoherence) const {
  Gains gains;
  // Either sign of echo is enough to turn a bin down.
  for (int bin = 0; bin < kBins; ++bin) gains.bins[bin] = std::min(near_error[bin], far_incoherence[bin]);

  const std::span<const float> preferred = PreferredBand(gains.bins);
  std::array<float, kPreferredBins> sorted;
  // Sorts only as many values as the band has, 12 at 16 kHz; the rest of the array is left unset
  // and must not be read.
  std::partial_sort_copy(preferred.begin(), preferred.end(), sorted.begin(), sorted.end());
  const size_t last = preferred.size() - 1;
  // Of 24 sorted gains, this takes index 17 as the reference and index 11, near the median, as the
  // lowest. Of 12, it takes 8 and 5.
  gains.reference = sorted[last * 3 / 4];
  gains.lowest = sorted[last / 2];
  return gains;
}

void ResidualSuppressor::Synthesise(Spectrum residual, Block& out) {
  for (float& im : residual.im) im = -im;  // Shaping left it conjugated.
  const TimeBuffer samples = InverseTransform(residual);
  for (int k = 0; k < kBlockLength; ++k) {
    // The old overlap has to be added before the next line replaces it. The window applied here
    // and the one before the transform multiply to squares that add to 1 across the two halves.
    out[k] = ClampSample(samples[k] * kSquareRootWindow[k] + overlap_[k]);
    overlap_[k] = samples[kBlockLength + k] * kSquareRootWindow[kBlockLength + k];
  }
}

}  // namespace vozerididozirar::echo_canceller
