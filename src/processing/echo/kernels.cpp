/*
 * Holds the loops over frequency bins behind the echo filter and the suppressor, most of them
 * written once as templates over a lane type and gathered into two tables, one for single floats
 * and one for SSE2 registers. On the filter's side, an echo is predicted, the error becomes a
 * bounded step, and the filter learns from it. On the suppressor's side, coherences are measured,
 * gains shaped and noise added. ShapeSuppression has to run before AddComfortNoise, which reads
 * the gains it writes back and adds to the spectrum it leaves conjugated. Filter, running averages
 * and random seed belong to the caller.
 */
#include "processing/echo/kernels.h"

#include <numbers>

#include "processing/echo/fft128.h"
#include "processing/echo/lanes.h"
#include "signal/siglib_random.h"
#include "system/cpu_features.h"

namespace vozerididozirar::echo_canceller {
namespace {

/// With a silent far end, rounding noise would otherwise pass for coherence.
constexpr float kFarPowerFloor = 15;

constexpr float ToFourDecimals(double x) {
  return static_cast<float>(static_cast<double>(constexpr_math::Round(x * 1e4)) / 1e4);
}

// Both curves rise with frequency, where the coherence of a single bin says less.

/// How far a gain is pulled towards the reference gain.
constexpr PerBin kWeightCurve = [] {
  // Bin 0 keeps a weight of 0, so its gain is not pulled at all. The others go from 0.1 at bin 1
  // to 0.4 at bin 64.
  PerBin curve{};
  for (int bin = 1; bin < kBins; ++bin) {
    curve[bin] = ToFourDecimals(0.1 + 0.3 * constexpr_math::Sqrt((bin - 1.0) / (kLastBin - 1)));
  }
  return curve;
}();

constexpr PerBin kOverdriveCurve = [] {
  PerBin curve{};
  // This gives 1 at bin 0, 1.5 at bin 16 and 2 at bin 64, where the overdrive's exponent is
  // doubled.
  for (int bin = 0; bin < kBins; ++bin) curve[bin] = ToFourDecimals(1 + constexpr_math::Sqrt(1.0 * bin / kLastBin));
  return curve;
}();

template <typename Lanes>
Spectrum ApplyFilter(const SpectrumHistory& far_end, const Filter& filter) {
  Spectrum echo;
  for (int age = 0; age < kPartitions; ++age) {
    const Spectrum& block = far_end[age];
    ForEachBin<Lanes>([&](auto at) { Store(at, echo, Load(at, echo) + Load(at, block) * Load(at, filter[age])); });
  }
  return echo;
}

template <typename Lanes>
void NormalizeError(const PerBin& far_power, Adaptation adaptation, Spectrum& error) {
  ForEachBin<Lanes>([&](auto at) {
    // kTiny keeps the division finite when the far end has no power in a bin.
    const auto power = at.Load(far_power) + kTiny;
    auto step = Load(at, error);
    step = {step.re / power, step.im / power};
    const auto size = at.Sqrt(step.power());
    const auto threshold = at.Broadcast(adaptation.error_threshold);
    // Both parts shrink by the same factor, so the direction survives: an error four times the
    // threshold is multiplied by about 1/4.
    step = step.Scaled(at.IfGreater(size, threshold, threshold / (size + kTiny), at.Broadcast(1)));
    Store(at, error, step.Scaled(at.Broadcast(adaptation.step_size)));
  });
}

template <typename Lanes>
void AdaptFilter(const SpectrumHistory& far_end, const Spectrum& step, Filter& filter) {
  Spectrum gradient;
  for (int age = 0; age < kPartitions; ++age) {
    const Spectrum& block = far_end[age];
    // Conjugating the far end makes this a correlation: it shows how much of the error lines up
    // with the block of this age.
    ForEachBin<Lanes>([&](auto at) { Store(at, gradient, Load(at, block).conjugate() * Load(at, step)); });

    // A partition is one block long. Taps beyond that would wrap round in the circular convolution.
    TimeBuffer taps = InverseTransform(gradient);
    std::fill(taps.begin() + kBlockLength, taps.end(), 0.0F);
    const Spectrum change = Transform(taps);
    ForEachBin<Lanes>([&](auto at) { Store(at, filter[age], Load(at, filter[age]) + Load(at, change)); });
  }
}

template <typename Lanes>
int StrongestPartition(const Filter& filter) {
  // An all-zero filter gives partition 0, and of equals the earliest wins.
  int strongest = 0;
  float most_energy = 0;
  for (int age = 0; age < kPartitions; ++age) {
    const float energy = SumOverBins<Lanes>([&](auto at) { return Load(at, filter[age]).power(); });
    if (energy > most_energy) {
      most_energy = energy;
      strongest = age;
    }
  }
  return strongest;
}

template <typename Lanes>
Coherences Coherence(const Spectrum& near_end, const Spectrum& error, const Spectrum& far_end, Smoothing smoothing,
                     SmoothedSpectra& smoothed) {
  Coherences result;
  ForEachBin<Lanes>([&](auto at) {
    // Writes the new average back before returning it, so each call of the kernel must stand for
    // one new block.
    const auto smooth = [&](PerBin& average, auto present) {
      const auto value = smoothing.past * at.Load(average) + smoothing.present * present;
      at.Store(average, value);
      return value;
    };
    // The averaging is what makes a coherence meaningful: for a single block, the squared cross
    // spectrum equals the product of the two powers, and the ratio would be about 1 whatever the
    // signals.
    const auto cross_power = [&](Spectrum& average, const Spectrum& other) {
      auto cross = Load(at, near_end).conjugate() * Load(at, other);
      cross = {smooth(average.re, cross.re), smooth(average.im, cross.im)};
      return cross.power();
    };
    const auto near_power = smooth(smoothed.near_power, Load(at, near_end).power());
    const auto error_power = smooth(smoothed.error_power, Load(at, error).power());
    const auto far_power = smooth(smoothed.far_power, at.Max(Load(at, far_end).power(), at.Broadcast(kFarPowerFloor)));
    at.Store(result.near_error, cross_power(smoothed.near_error, error) / (near_power * error_power + kTiny));

    // For a pure echo, rounding can push this above 1. The gain would be negative, and its power not a number.
    const auto near_far = cross_power(smoothed.near_far, far_end) / (far_power * near_power + kTiny);
    at.Store(result.near_far, at.Min(near_far, at.Broadcast(1)));
  });
  // Taken after the loop, so that the energies include the present block.
  result.near_energy = SumOverBins<Lanes>([&](auto at) { return at.Load(smoothed.near_power); });
  result.error_energy = SumOverBins<Lanes>([&](auto at) { return at.Load(smoothed.error_power); });
  return result;
}

template <typename Lanes>
void ShapeSuppression(float reference, float overdrive, PerBin& gains, Spectrum& spectrum) {
  ForEachBin<Lanes>([&](auto at) {
    const auto weight = at.Load(kWeightCurve);
    auto gain = at.Load(gains);
    // With weight 0.4 and reference 0.5, a gain of 1 becomes 0.4 * 0.5 + 0.6 * 1 = 0.8. Gains at
    // or below the reference stay as they are.
    gain = at.IfGreater(gain, at.Broadcast(reference), weight * reference + (1.0F - weight) * gain, gain);
    gain = at.Pow(gain, overdrive * at.Load(kOverdriveCurve));
    // The final gains go back to the caller, since the comfort noise is measured by them.
    at.Store(gains, gain);
    Store(at, spectrum, Load(at, spectrum).conjugate().Scaled(gain));
  });
}

void AddComfortNoise(const PerBin& noise_power, const PerBin& gains, uint32_t& seed, Spectrum& spectrum,
                     Spectrum* high_band) {
  // One random angle for each bin from 1 up; bin 0 gets no noise.
  std::array<int16_t, kLastBin> turns_q15;
  SigLib_RandomUniformArray(turns_q15.data(), kLastBin, &seed);

  // The next band is taken to go on like the upper half of this one.
  constexpr int kUpperHalf = kLastBin / 2;
  constexpr float kUpperBins = kBins - kUpperHalf;
  float upper_noise = 0;
  float upper_share = 0;

  Spectrum phases;
  for (int bin = 1; bin < kBins; ++bin) {
    const float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(turns_q15[bin - 1]) / 32768;
    phases.re[bin] = std::cos(angle);
    // The last bin of a real signal's spectrum has no imaginary part.
    phases.im[bin] = bin == kLastBin ? 0 : -std::sin(angle);

    const float noise = std::sqrt(noise_power[bin]);
    // Powers add up: a gain of 0.6 leaves 0.36 of the power, and a share of 0.8 brings the other
    // 0.64. The SSE2 Pow turns a gain of 1 into about 1.0017, hence the limit at 0 before the
    // root.
    const float share = std::sqrt(std::max(1 - gains[bin] * gains[bin], 0.0F));
    spectrum.re[bin] += share * noise * phases.re[bin];
    spectrum.im[bin] += share * noise * phases.im[bin];
    if (bin >= kUpperHalf) {
      upper_noise += noise;
      upper_share += share;
    }
  }

  if (!high_band) return;
  // One flat level for the whole band, from the means over bins 32 to 64. The phases are those
  // already used in this band.
  const float level = (upper_share / kUpperBins) * (upper_noise / kUpperBins);
  ForEachBin<OneBin>([&](OneBin at) { Store(at, *high_band, Load(at, phases).Scaled(level)); });
}

// Noise is made bin by bin in either case, so both tables share AddComfortNoise.
template <typename Lanes>
constexpr Kernels kKernels = {
    .EchoCanceller_ApplyFilter = ApplyFilter<Lanes>,
    .EchoCanceller_NormalizeError = NormalizeError<Lanes>,
    .EchoCanceller_AdaptFilter = AdaptFilter<Lanes>,
    .StrongestPartition = StrongestPartition<Lanes>,
    .EchoCanceller_Coherence = Coherence<Lanes>,
    .EchoCanceller_ShapeSuppression = ShapeSuppression<Lanes>,
    .EchoCanceller_AddComfortNoise = AddComfortNoise,
};

}  // namespace

// The two sets do not agree to the last bit, because the SSE2 Pow is an approximation.
const Kernels& SelectKernels() { return CpuFeatureProbe(kCpuFeatureSse2) != 0 ? kKernels<FourBins> : kKernels<OneBin>; }

}  // namespace vozerididozirar::echo_canceller
