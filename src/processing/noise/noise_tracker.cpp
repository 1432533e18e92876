#include "processing/noise/noise_tracker.h"

#include <cstdlib>

namespace vozerididozirar::fixed_ns {
namespace {

/// The non-speech probability from which a bin counts as a pause.
constexpr int32_t kPauseProbabilityQ8 = 205;

constexpr uint32_t kPauseRateQ8 = 26;
constexpr uint32_t kSpeechRateQ8 = 3;
constexpr int64_t kPauseSpectrumRateQ8 = 13;

/// A distance weighted by a Q8 probability and a Q8 rate, with the estimate's 11 guard bits.
constexpr uint32_t Step(uint32_t weighted_distance, uint32_t rate_q8) {
  return weighted_distance >= 1U << 26 ? (weighted_distance >> 5) * rate_q8 : (weighted_distance * rate_q8) >> 5;
}

}  // namespace

void NoiseTracker::Update(const Spectrum& spectrum, const PerBin<uint16_t>& non_speech_q8) {
  UpdateNoise(spectrum, non_speech_q8);
  UpdatePauses(spectrum, non_speech_q8);
}

void NoiseTracker::UpdateNoise(const Spectrum& spectrum, const PerBin<uint16_t>& non_speech_q8) {
  // However far the input jumps in one frame, the noise rises without wrapping: no bin has more than kNoiseBits
  // before the update, and the weighted distance saturates.
  static_assert((uint64_t{1} << kNoiseBits) + Step(UINT32_MAX, kPauseRateQ8) <= UINT32_MAX);
  const int to_noise_format = noise_.q - kGuardBits - spectrum.q();
  uint32_t neighbour_rate_q8 = kPauseRateQ8;
  for (int bin = 0; bin < spectrum.sizes.bins(); ++bin) {
    uint32_t& noise = noise_.magnitudes[bin];
    const int64_t distance = int64_t{Rescale(spectrum.magnitudes[bin], to_noise_format)} - (noise >> kGuardBits);
    const uint32_t weighted_distance = SaturateU32(std::abs(distance) * non_speech_q8[bin]);

    // Of this bin's rate and that of the bin below, the one that gives the lower noise wins.
    const uint32_t rate_q8 = non_speech_q8[bin] < kPauseProbabilityQ8 ? kSpeechRateQ8 : kPauseRateQ8;
    noise = distance < 0 ? noise - Step(weighted_distance, std::max(rate_q8, neighbour_rate_q8))
                         : noise + Step(weighted_distance, std::min(rate_q8, neighbour_rate_q8));
    neighbour_rate_q8 = rate_q8;
  }
}

void NoiseTracker::UpdatePauses(const Spectrum& spectrum, const PerBin<uint16_t>& non_speech_q8) {
  // The distance is taken in the finer of the old and the new format.
  const int up = std::max(spectrum.q() - pause_q_, 0);
  const int down = std::max(pause_q_ - spectrum.q(), 0);
  for (int bin = 0; bin < spectrum.sizes.bins(); ++bin) {
    const int64_t fine = int64_t{pause_magnitudes_[bin]} << up;
    int64_t magnitude = fine >> down;
    if (non_speech_q8[bin] > kPauseProbabilityQ8) {
      const int64_t distance = (int64_t{spectrum.magnitudes[bin]} << down) - fine;
      magnitude += (distance * kPauseSpectrumRateQ8 + (128 << down)) >> (8 + down);
    }
    pause_magnitudes_[bin] = Saturate32(magnitude);
  }
  pause_q_ = spectrum.q();
}

void NoiseTracker::Normalise(int bins) {
  const uint32_t strongest = *std::max_element(noise_.magnitudes.begin(), noise_.magnitudes.begin() + bins);
  const int shift = NormU32(strongest) - 5;
  for (int bin = 0; bin < bins; ++bin) noise_.magnitudes[bin] = ShiftLeft(noise_.magnitudes[bin], shift);
  noise_.q += shift;
}

}  // namespace vozerididozirar::fixed_ns
