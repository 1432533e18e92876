#include "processing/noise/filter_bank.h"

#include <utility>

#include "signal/siglib.h"

namespace vozerididozirar::fixed_ns {
namespace {

/// Flat, with quarter sines where frames overlap. Applied twice, it sums to one.
constexpr auto MakeWindowQ14(FrameSizes sizes) {
  std::array<int16_t, kMaxFftLength> window{};
  for (int k = 0; k < sizes.fft_length(); ++k) {
    const int from_edge = std::min({k, sizes.fft_length() - k, sizes.overlap()});
    window[k] = Wrap16(constexpr_math::Round(kOneQ14 * constexpr_math::SinTurns(from_edge / (4.0 * sizes.overlap()))));
  }
  return window;
}
constexpr auto kNarrowBandWindowQ14 = MakeWindowQ14(kNarrowBandSizes);
constexpr auto kWideBandWindowQ14 = MakeWindowQ14(kWideBandSizes);

/// Tabulates a factor in Q13, given as a function of a frame's amplitude gain, over its energy gain in Q8.
constexpr int kUnityEnergyGain = 256;
constexpr auto MakeCorrectionTable(auto factor) {
  std::array<int16_t, kUnityEnergyGain + 1> table{};
  for (int k = 0; k <= kUnityEnergyGain; ++k) {
    table[k] = static_cast<int16_t>(kOneQ13 * factor(constexpr_math::Sqrt(k / double{kUnityEnergyGain})));
  }
  return table;
}

/// A frame that kept more than half its amplitude is speech, and gets back up to all that it lost.
constexpr auto kSpeechCorrectionQ13 =
    MakeCorrectionTable([](double gain) { return gain > 0.5 ? std::min(1 + 1.3 * (gain - 0.5), 1 / gain) : 1; });

/// A frame that lost more than half is a pause, and is lowered a little further.
constexpr double PauseCorrection(double gain) { return gain < 0.5 ? 1 - 0.3 * (0.5 - gain) : 1; }
constexpr auto kPauseCorrectionQ13 = MakeCorrectionTable(PauseCorrection);

/// PauseCorrection in Q13 of a gain in Q14, in integers: 0.85 + 0.3 × gain below half.
constexpr int32_t PauseCorrectionQ13(int32_t gain_q14) {
  return gain_q14 < kOneQ14 / 2 ? (17 * kOneQ13 + 3 * gain_q14) / 20 : kOneQ13;
}
static_assert([] {
  for (int32_t gain_q14 = 0; gain_q14 <= kOneQ14; ++gain_q14) {
    if (PauseCorrectionQ13(gain_q14) != static_cast<int32_t>(kOneQ13 * PauseCorrection(gain_q14 / double{kOneQ14}))) {
      return false;
    }
  }
  return true;
}());

}  // namespace

// The frame that a pause leaves is never lowered more than one at the policy's lowest gain. This runs on every frame
// on the capture thread, which does its sums in integers.
int32_t PauseCorrectionQ13(int energy_gain, const Policy& policy) {
  return std::max<int32_t>(kPauseCorrectionQ13[energy_gain], PauseCorrectionQ13(policy.lowest_gain_q14));
}

void SlidingFrame::Advance(FrameSizes sizes, const int16_t* block) {
  int16_t* const tail = std::copy(data() + sizes.block, data() + sizes.fft_length(), data());
  if (block) {
    std::copy_n(block, sizes.block, tail);
  } else {
    std::fill_n(tail, sizes.block, 0);
  }
}

FilterBank::FilterBank(FrameSizes sizes, ScopedRealFftPlan plan)
    : sizes_(sizes),
      window_q14_(sizes.narrow() ? kNarrowBandWindowQ14.data() : kWideBandWindowQ14.data()),
      plan_(std::move(plan)) {}

bool FilterBank::Analyse(const int16_t* block, Spectrum& spectrum) {
  Frame frame;
  FixedNs_WindowInput(block, frame);
  const int16_t peak = SigLib_MaxAbsInt16(frame.data(), sizes_.fft_length());
  if (peak == 0) return false;

  input_energy_ = SigLib_Energy(frame.data(), sizes_.fft_length(), &input_energy_shift_);
  norm_ = Norm16(peak);
  FixedNs_ShiftUpForFft(frame);
  SigLib_RealFftForward(plan_.get(), frame.data(), bins_.data());
  bins_[1] = bins_[sizes_.fft_length() + 1] = 0;  // The two edge bins are real.
  MeasureMagnitudes(spectrum);
  return true;
}

void FilterBank::FixedNs_WindowInput(const int16_t* block, Frame& frame) {
  input_.Advance(sizes_, block);
  const int16_t* const samples = input_.data();
  for (int k = 0; k < sizes_.fft_length(); ++k) frame[k] = Wrap16((window_q14_[k] * samples[k] + 8192) >> 14);
}

void FilterBank::FixedNs_ShiftUpForFft(Frame& frame) const {
  for (int k = 0; k < sizes_.fft_length(); ++k) frame[k] = Wrap16(frame[k] << norm_);
}

void FilterBank::MeasureMagnitudes(Spectrum& spectrum) const {
  spectrum.sizes = sizes_;
  spectrum.norm = norm_;
  spectrum.sum = 0;
  spectrum.energy = 0;
  for (int bin = 0; bin < sizes_.bins(); ++bin) {
    const int32_t real = bins_[2 * bin];
    const int32_t imaginary = bins_[2 * bin + 1];
    const int32_t energy = SaturatingAdd32(real * real, imaginary * imaginary);
    spectrum.magnitudes[bin] = static_cast<uint16_t>(SigLib_SqrtFloor(energy));
    spectrum.sum += spectrum.magnitudes[bin];
    spectrum.energy += energy;
  }
}

void FilterBank::Synthesise(const PerBin<uint16_t>& gains_q14, const Policy& policy, bool correct_energy,
                            int32_t non_speech_prior_q14) {
  Frame frame;
  FixedNs_FilterSpectrum(gains_q14);
  const int fft_shift = SigLib_RealFftInverse(plan_.get(), bins_.data(), frame.data());
  FixedNs_ScaleBackTime(frame, fft_shift);
  FixedNs_OverlapAdd(frame, correct_energy ? EnergyCorrectionQ13(frame, policy, non_speech_prior_q14) : kOneQ13);
}

void FilterBank::FixedNs_FilterSpectrum(const PerBin<uint16_t>& gains_q14) {
  // The conjugate is what is filtered, so the imaginary parts round up where the real parts round down.
  for (int bin = 0; bin < sizes_.bins(); ++bin) {
    bins_[2 * bin] = Wrap16((bins_[2 * bin] * gains_q14[bin]) >> 14);
    bins_[2 * bin + 1] = Wrap16(-((-bins_[2 * bin + 1] * gains_q14[bin]) >> 14));
  }
}

void FilterBank::FixedNs_ScaleBackTime(Frame& frame, int fft_shift) const {
  const int up = std::max(fft_shift - norm_, 0);
  const int down = std::max(norm_ - fft_shift, 0);
  for (int k = 0; k < sizes_.fft_length(); ++k) frame[k] = Saturate16((frame[k] << up) >> down);
}

int32_t FilterBank::EnergyCorrectionQ13(const Frame& output, const Policy& policy, int32_t non_speech_prior_q14) const {
  int output_shift = 0;
  int64_t output_energy = SigLib_Energy(output.data(), sizes_.fft_length(), &output_shift);
  int64_t input_energy = input_energy_;
  // The quotient is wanted in Q8: raise the numerator where it has the room, else lower the denominator.
  if (output_shift == 0 && Norm32(Wrap32(output_energy | 1)) >= 8) {
    output_energy = ShiftLeft(output_energy, 8 - input_energy_shift_);
  } else {
    input_energy = ShiftRight(input_energy, 8 + output_shift - input_energy_shift_);
  }
  if (input_energy <= 0) return kOneQ13;

  const int64_t quotient = (output_energy + input_energy / 2) / input_energy;
  const auto energy_gain = static_cast<int>(std::clamp<int64_t>(quotient, 0, kUnityEnergyGain));
  return (((kOneQ14 - non_speech_prior_q14) * kSpeechCorrectionQ13[energy_gain]) >> 14) +
         ((non_speech_prior_q14 * PauseCorrectionQ13(energy_gain, policy)) >> 14);
}

void FilterBank::FixedNs_OverlapAdd(const Frame& frame, int32_t gain_q13) {
  int16_t* const sums = output_.data();
  for (int k = 0; k < sizes_.fft_length(); ++k) {
    const int32_t windowed = (window_q14_[k] * frame[k] + 8192) >> 14;
    sums[k] = SaturatingAdd16(sums[k], Saturate16((windowed * gain_q13 + 4096) >> 13));
  }
}

void FilterBank::ReadBlock(int16_t* block) {
  std::copy_n(output_.data(), sizes_.block, block);
  output_.Advance(sizes_, nullptr);
}

}  // namespace vozerididozirar::fixed_ns
