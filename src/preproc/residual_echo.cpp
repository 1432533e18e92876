/*
 * Estimates how much echo is left in each bin after the linear filter. Update forms an echo
 * spectrum, measures in the low bins how much power that echo cannot explain, and from this share
 * of near speech chooses one factor that scales the echo for all bins.
 */
#include "preproc/residual_echo.h"

#include <algorithm>

#include "preproc/vector_math.h"

namespace vozerididozirar::preproc {
namespace {

// Powers of the residual echo over that of the removed echo.
constexpr float kMinOverestimate = 2;
// Also the limit above which Update reports echo as present.
constexpr float kNearSpeechOverestimate = 4;
constexpr float kMaxOverestimate = 64;

/// The part of `power` that `echo` explains if up to `overestimate` times as much of it is left.
float Explained(float power, float echo, float overestimate) {
  // The result is at most `power`: with a power of 100 and an echo of 10, a factor of 4 gives 40
  // and a factor of 64 gives 100.
  return echo * std::min(power / (echo + kTinyPower), overestimate);
}

}  // namespace

void ResidualEchoEstimator::Update(const BinValues& cleaned_power, const BinValues& removed_power,
                                   const BinValues& noise) {
  BinValues echo{};
  for (int k = 0; k < bins_; ++k) {
    // The slow average stands for the room's tail, which outlasts the filter.
    smoothed_echo_[k] = std::min(Smooth(smoothed_echo_[k], removed_power[k], 0.98f), cleaned_power[k]);
    echo[k] = std::max(removed_power[k], smoothed_echo_[k]);
  }
  // Has to precede ChooseOverestimate, which reads the energies it updates.
  TrackNearSpeech(cleaned_power, echo, noise);
  const float overestimate = ChooseOverestimate();
  echo_present_ = overestimate > kNearSpeechOverestimate;
  for (int k = 0; k < bins_; ++k) residual_[k] = Explained(cleaned_power[k], echo[k], overestimate);
}

void ResidualEchoEstimator::TrackNearSpeech(const BinValues& cleaned_power, const BinValues& echo,
                                            const BinValues& noise) {
  std::array<float, kLowBins> speech_share;
  for (int k = 0; k < kLowBins; ++k) {
    const float power = cleaned_power[k];
    // Power counts as speech only if even 64 times the echo falls short of it.
    excess_power_[k] = Smooth(excess_power_[k], power - Explained(power, echo[k], kMaxOverestimate), 0.95f);
    smoothed_power_[k] = Smooth(smoothed_power_[k], power, 0.95f);
    speech_share[k] = excess_power_[k] / (smoothed_power_[k] + kTinyPower);
  }
  error_energy_ = Smooth(error_energy_, Sum(cleaned_power.data(), kLowBins), 0.9f);
  speech_energy_ = Smooth(speech_energy_, Dot(cleaned_power.data(), speech_share.data(), kLowBins), 0.9f);
  noise_energy_ = Smooth(noise_energy_, Sum(noise.data(), kLowBins), 0.9f);
}

float ResidualEchoEstimator::ChooseOverestimate() {
  // While this counts down the factor is at its maximum, so echo is reported too.
  if (distrusted_frames_ > 0) {
    --distrusted_frames_;
    return kMaxOverestimate;
  }
  const float speech_share = speech_energy_ / (error_energy_ + kTinyPower);
  // A share of 1 gives -9 dB and is raised to 2, 0.05 gives 10.5 dB or about 11, and 0.01 gives 21
  // dB and is cut to 64.
  const float overestimate_db = -1.5f * PowerToDb(std::max(speech_share, kTinyPower)) - 9;
  // The lower bound on the noise keeps faint sounds in a silent room from passing as clear speech.
  const bool clear_speech = speech_share > 0.1f && speech_energy_ / std::max(noise_energy_, 48000.0f) > 43;
  return std::clamp(DbToPower(overestimate_db), kMinOverestimate,
                    clear_speech ? kNearSpeechOverestimate : kMaxOverestimate);
}

}  // namespace vozerididozirar::preproc
