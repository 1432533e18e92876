/*
 * Filters one channel a block at a time behind a small create, initialise, process interface. Band
 * 0 is analysed into a spectrum, UpdateGains turns that into one gain per bin, and the filter bank
 * applies the gains on the way back to samples. Higher bands get no spectrum of their own: they
 * are delayed and scaled by one number drawn from the same decisions. Gains, magnitudes and
 * tracked noise carry over from one audible frame to the next, because each SNR estimate leans on
 * the previous output.
 */
#include "processing/noise/fixed_ns.h"

#include <new>
#include <optional>
#include <utility>

#include "processing/noise/filter_bank.h"
#include "processing/noise/noise_tracker.h"
#include "processing/noise/quantile_noise.h"
#include "processing/noise/speech_probability.h"
#include "processing/noise/start_up_model.h"
#include "signal/siglib_init.h"

namespace vozerididozirar {
namespace fixed_ns {
namespace {

// The index is the public policy number, so the order matters. An overdrive of 282 is 1.1 and 320
// is 1.25; a lowest gain of 2048 is 1/8, or 18 dB.
constexpr Policy kPolicies[] = {
    {.overdrive_q8 = 256, .lowest_gain_q14 = 8192, .corrects_energy = false},
    {.overdrive_q8 = 256, .lowest_gain_q14 = 4096, .corrects_energy = true},
    {.overdrive_q8 = 282, .lowest_gain_q14 = 2048, .corrects_energy = true},
    {.overdrive_q8 = 320, .lowest_gain_q14 = 1475, .corrects_energy = true},
};

constexpr int kMaxHighBands = 2;
// Just under 512, in 20 bits. The weights in PriorSnrQ22 add up to 2048, so two capped inputs give
// less than 2^31 there.
constexpr uint32_t kHighestSnrQ11 = (512 << 11) - 1;

uint32_t CappedSnrQ11(uint32_t signal_q11, uint32_t noise) {
  return noise == 0 ? kHighestSnrQ11 : std::min(signal_q11 / noise, kHighestSnrQ11);
}

/// The decision-directed estimate: 98% of what the last frame's output showed, 2% of what this frame shows.
uint32_t PriorSnrQ22(uint32_t previous_q11, uint32_t current_q11) { return previous_q11 * 2007 + current_q11 * 41; }

/// By how much a magnitude exceeds the noise, relative to the noise, whose format has `extra_bits` more.
uint32_t ExcessSnrQ11(uint32_t magnitude, uint32_t noise, int extra_bits) {
  // The magnitude takes up to 17 bits of the difference and the noise the rest: with 20 extra bits
  // the magnitude goes up 17 and the noise down 3; with -2 only the noise moves, up 2.
  const int magnitude_shift = std::clamp(extra_bits, 0, 17);
  magnitude <<= magnitude_shift;
  noise = Rescale(noise, magnitude_shift - extra_bits);
  if (magnitude <= noise) return 0;
  const uint32_t excess = magnitude - noise;
  // The quotient needs 11 more bits than the noise. What does not fit above the excess is taken
  // off the noise: an excess of 2^24 goes up 7 and the noise down 4. The floor of 1 keeps the
  // divisor from vanishing.
  const int shift = std::min(11, NormU32(excess));
  return CappedSnrQ11(excess << shift, std::max(noise >> (11 - shift), 1U));
}

}  // namespace

class Suppressor {
 public:
  Suppressor(FrameSizes sizes, ScopedRealFftPlan plan)
      : sizes_(sizes), filter_bank_(sizes, std::move(plan)), speech_(sizes) {}

  void set_policy(const Policy& policy) { policy_ = policy; }
  void Process(const int16_t* const* in_bands, int band_count, int16_t* const* out_bands);

 private:
  void UpdateGains(const Spectrum& spectrum);
  void MeasureSnr(const Spectrum& spectrum, const NoiseSpectrum& quantile_noise, Snr& snr) const;
  void ComputeWienerGains(const Spectrum& spectrum, const Snr& snr);
  int32_t HighBandGainQ14() const;

  const FrameSizes sizes_;
  Policy policy_ = kPolicies[0];
  int frame_index_ = -1;  // Skips silent frames, and stops once the start-up is over.

  FilterBank filter_bank_;
  std::array<SlidingFrame, kMaxHighBands> high_band_delays_;

  StartUpModel start_up_;
  QuantileNoise quantiles_;
  SpeechProbability speech_;
  NoiseTracker tracker_;

  // Between frames these are the gains last applied to previous_magnitudes_, so the product of the
  // two is the spectrum of the last output.
  PerBin<uint16_t> gains_q14_ = EveryBin<uint16_t>(kOneQ14);
  PerBin<uint16_t> previous_magnitudes_{};
  int previous_q_ = 0;
};

void Suppressor::Process(const int16_t* const* in_bands, int band_count, int16_t* const* out_bands) {
  Spectrum spectrum;
  const bool audible = filter_bank_.Analyse(in_bands[0], spectrum);
  if (audible) {
    // The first audible frame has index 0, and counting ends at 201, the first index at which
    // energy correction is allowed.
    if (frame_index_ <= kLongStartUpFrames) ++frame_index_;
    UpdateGains(spectrum);
    const bool correct_energy = policy_.corrects_energy && frame_index_ > kLongStartUpFrames;
    filter_bank_.Synthesise(gains_q14_, policy_, correct_energy, speech_.non_speech_prior_q14());
  }
  // Runs for silent frames too, as the overlap from earlier frames still has to come out.
  filter_bank_.ReadBlock(out_bands[0]);

  for (int band = 1; band < std::min(band_count, 1 + kMaxHighBands); ++band) {
    const int32_t gain_q14 = audible ? HighBandGainQ14() : kOneQ14;
    // The oldest block of a transform's length is handed out, which delays the band by 256 - 160 =
    // 96 samples, or 128 - 80 = 48, in step with band 0. Advance comes before the write, so input
    // and output may share a buffer.
    SlidingFrame& delay = high_band_delays_[band - 1];
    delay.Advance(sizes_, in_bands[band]);
    std::transform(delay.data(), delay.data() + sizes_.block, out_bands[band],
                   [gain_q14](int16_t sample) { return Wrap16((gain_q14 * sample) >> 14); });
  }
}

/// The quantile noise, which needs no decisions, serves to tell speech from noise. That in turn steers the tracked
/// noise, which is what the gains remove.
void Suppressor::UpdateGains(const Spectrum& spectrum) {
  const bool starting = frame_index_ < kShortStartUpFrames;
  NoiseSpectrum quantile_noise = quantiles_.FixedNs_TrackQuantileNoise(spectrum, frame_index_);
  if (starting) {
    start_up_.Gather(spectrum, policy_);
    start_up_.BlendNoise(sizes_, frame_index_, policy_, quantile_noise);
  }

  // MeasureSnr must precede the tracker's update and the new gains: it pairs the last frame's
  // magnitudes and gains with the noise as it stood then.
  Snr snr;
  MeasureSnr(spectrum, quantile_noise, snr);
  speech_.Update(spectrum, snr, tracker_.pause_magnitudes(), frame_index_);
  tracker_.Update(spectrum, speech_.non_speech_q8());
  ComputeWienerGains(spectrum, snr);
  if (starting) start_up_.BlendGains(sizes_, frame_index_, gains_q14_);

  tracker_.Normalise(sizes_.bins());
  std::copy_n(spectrum.magnitudes.begin(), sizes_.bins(), previous_magnitudes_.begin());
  previous_q_ = spectrum.q();
}

void Suppressor::MeasureSnr(const Spectrum& spectrum, const NoiseSpectrum& quantile_noise, Snr& snr) const {
  // Magnitudes are given 17 more bits and the noise 6 more than they had, which leaves quotients in Q11.
  const int quantile_shift = spectrum.q() + 6 - quantile_noise.q;
  // On the first audible frame the tracked noise is still zero, so `previous` sits at the cap in
  // every bin and the Wiener gain starts out near one.
  const int previous_shift = previous_q_ + 6 - tracker_.noise().q;
  for (int bin = 0; bin < sizes_.bins(); ++bin) {
    const uint32_t magnitude = uint32_t{spectrum.magnitudes[bin]} << 6;
    const uint32_t noise = Rescale(quantile_noise.magnitudes[bin], quantile_shift);
    // The floor of 1.0 keeps the unsigned subtraction of kOneQ11 below from wrapping.
    snr.post[bin] = magnitude > noise ? CappedSnrQ11(magnitude << 11, noise) : kOneQ11;

    const uint32_t previous_output = (uint32_t{previous_magnitudes_[bin]} * gains_q14_[bin]) << 3;
    snr.previous[bin] = CappedSnrQ11(previous_output, Rescale(tracker_.noise().magnitudes[bin], previous_shift));
    // Shifting Q22 by 10 leaves Q12, which read as Q11 is doubled: the term is 1 + 2 * SNR. A
    // prior SNR of 3 gives 14336, or 7.0.
    snr.prior_term[bin] = kOneQ11 + ((PriorSnrQ22(snr.previous[bin], snr.post[bin] - kOneQ11) + 512) >> 10);
  }
}

void Suppressor::ComputeWienerGains(const Spectrum& spectrum, const Snr& snr) {
  const NoiseSpectrum& noise = tracker_.noise();
  for (int bin = 0; bin < sizes_.bins(); ++bin) {
    // The prior is worked out again here, against the noise that has just been updated; only the
    // share of the last frame is reused.
    const uint32_t current_q11 = ExcessSnrQ11(spectrum.magnitudes[bin], noise.magnitudes[bin], noise.q - spectrum.q());
    const uint32_t prior_q22 = PriorSnrQ22(snr.previous[bin], current_q11);
    // The gain is prior / (overdrive + prior), and Q22 over Q8 gives Q14. A prior of 1.0 yields
    // 4194304 / 512 = 8192, one half, at policy 0, but 7282 at policy 3.
    const uint32_t divisor_q8 = policy_.overdrive_q8 + ((prior_q22 + 8192) >> 14);
    gains_q14_[bin] = std::clamp<uint32_t>((prior_q22 + divisor_q8 / 2) / divisor_q8, policy_.lowest_gain_q14, kOneQ14);
  }
}

/// A blend of the speech probability and the filter's gain over the top quarter of the lowest band.
int32_t Suppressor::HighBandGainQ14() const {
  constexpr int32_t kOneQ12 = 1 << 12;
  constexpr int32_t kHighestSpeechQ12 = 3607;
  const int bins = sizes_.last_bin() / 4;
  int32_t non_speech_sum_q8 = 0;
  int32_t gain_sum_q14 = 0;
  for (int bin = sizes_.last_bin() - bins; bin < sizes_.last_bin(); ++bin) {
    non_speech_sum_q8 += speech_.non_speech_q8()[bin];
    gain_sum_q14 += gains_q14_[bin];
  }
  // The cap on speech holds the result to at most 3607 + 12288 = 15895, about 0.97, in an audible
  // frame.
  const int32_t speech_q12 = std::min(kOneQ12 - (non_speech_sum_q8 << 4) / bins, kHighestSpeechQ12);
  // Speech in Q12 times 2 is half its value in Q14. With speech at 1024 (0.25) and the filter at
  // 8192 (0.5), the gain is 2048 + 4096 = 6144, or 0.375.
  const int32_t filter_q14 = gain_sum_q14 / bins;
  // Equal shares in noise; in speech the filter gets three quarters.
  const int32_t gain_q14 = speech_q12 < kOneQ12 / 2 ? 2 * speech_q12 + filter_q14 / 2 : speech_q12 + 3 * filter_q14 / 4;
  return std::clamp(gain_q14, policy_.lowest_gain_q14, kOneQ14);
}

}  // namespace fixed_ns

struct FixedNsInstance {
  std::optional<fixed_ns::Suppressor> suppressor;  // Empty until initialised.
};

int FixedNs_Create(FixedNsInstance** instance) {
  SigLib_Init();
  *instance = new (std::nothrow) FixedNsInstance;
  return *instance ? 0 : -1;
}

int FixedNs_Free(FixedNsInstance* instance) {
  delete instance;
  return 0;
}

int FixedNs_Init(FixedNsInstance* instance, int rate_hz) {
  if (!instance || (rate_hz != 8000 && rate_hz != 16000 && rate_hz != 32000 && rate_hz != 48000)) return -1;
  const fixed_ns::FrameSizes sizes = rate_hz == 8000 ? fixed_ns::kNarrowBandSizes : fixed_ns::kWideBandSizes;
  // The plan is made before the old suppressor is replaced, so a failure leaves the instance as it
  // was.
  ScopedRealFftPlan plan(SigLib_RealFftCreate(sizes.stages));
  if (!plan) return -1;
  instance->suppressor.emplace(sizes, std::move(plan));
  return 0;
}

int FixedNs_SetPolicy(FixedNsInstance* instance, int policy) {
  if (policy < 0 || policy >= std::ssize(fixed_ns::kPolicies)) return -1;
  // Before initialisation the number is only checked and nothing is stored, so a policy has to be
  // set after FixedNs_Init.
  if (instance->suppressor) instance->suppressor->set_policy(fixed_ns::kPolicies[policy]);
  return 0;
}

void FixedNs_Process(FixedNsInstance* instance, const int16_t* const* in_bands, int band_count,
                     int16_t* const* out_bands) {
  instance->suppressor->Process(in_bands, band_count, out_bands);
}

}  // namespace vozerididozirar
