// The echo canceller's inner loops, both sets, against plain complex arithmetic in double.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "processing/echo/kernels.h"
#include "processing/echo/noise_floor.h"
#include "processing/echo/residual_suppressor.h"
#include "signal/siglib_random.h"
#include "system/cpu_features.h"

namespace vozerididozirar {
namespace {

using namespace echo_canceller;
using Complex = std::complex<double>;
using Bins = std::vector<Complex>;  // The true transform, bins 0 to 64.

// A spectrum keeps the forward transform's sign of the imaginary part, which is the conjugate of the definition's.
Bins TrueBins(const Spectrum& spectrum) {
  Bins bins(kBins);
  for (int k = 0; k < kBins; ++k) bins[k] = {spectrum.re[k], -spectrum.im[k]};
  return bins;
}

void ExpectBins(const Spectrum& actual, const Bins& expected, double tolerance) {
  for (int k = 0; k < kBins; ++k) {
    EXPECT_NEAR(actual.re[k], expected[k].real(), tolerance) << k;
    EXPECT_NEAR(-actual.im[k], expected[k].imag(), tolerance) << k;
  }
}

std::vector<double> InverseDft(const Bins& bins) {
  std::vector<double> samples(kFftLength);
  for (int n = 0; n < kFftLength; ++n) {
    double sum = bins[0].real() + bins[kLastBin].real() * (n % 2 ? -1 : 1);
    for (int k = 1; k < kLastBin; ++k)
      sum += 2 * (bins[k] * std::polar(1.0, 2 * std::numbers::pi * k * n / kFftLength)).real();
    samples[n] = sum / kFftLength;
  }
  return samples;
}

Bins Dft(const std::vector<double>& samples) {
  Bins bins(kBins);
  for (int k = 0; k < kBins; ++k) {
    for (int n = 0; n < kFftLength; ++n)
      bins[k] += samples[n] * std::polar(1.0, -2 * std::numbers::pi * k * n / kFftLength);
  }
  return bins;
}

struct Fixture {
  explicit Fixture(uint32_t seed) : random(seed) {}

  Spectrum RandomSpectrum(double scale) {
    Spectrum spectrum;
    for (int k = 0; k < kBins; ++k) {
      spectrum.re[k] = static_cast<float>(scale * normal(random));
      spectrum.im[k] = k == 0 || k == kLastBin ? 0 : static_cast<float>(scale * normal(random));
    }
    return spectrum;
  }

  std::mt19937 random;
  std::normal_distribution<double> normal;
};

/// Runs `test` with each kernel set.
void ForEachKernelSet(const auto& test) {
  for (const bool simd : {true, false}) {
    SCOPED_TRACE(simd ? "SSE2" : "portable");
    if (!simd) CpuFeatureProbe = kNoSimdFeatureProbe;
    test(SelectKernels());
    CpuFeatureProbe = DetectCpuFeature;
  }
}

TEST(EchoKernels, PredictTheEchoAndLearnWithAStepConfinedToOneBlockOfTaps) {
  ForEachKernelSet([](const Kernels& kernels) {
    Fixture fixture(7);
    SpectrumHistory far_end;
    Filter filter;
    for (int age = 0; age < kPartitions; ++age) {
      far_end.Push(fixture.RandomSpectrum(100));
      filter[age] = fixture.RandomSpectrum(0.1);
    }
    Bins echo(kBins);
    for (int age = 0; age < kPartitions; ++age) {
      const Bins far_bins = TrueBins(far_end[age]), filter_bins = TrueBins(filter[age]);
      for (int k = 0; k < kBins; ++k) echo[k] += far_bins[k] * filter_bins[k];
    }
    ExpectBins(kernels.EchoCanceller_ApplyFilter(far_end, filter), echo, 1e-3);

    const Spectrum step = fixture.RandomSpectrum(1e-4);
    Filter adapted = filter;
    kernels.EchoCanceller_AdaptFilter(far_end, step, adapted);
    for (int age = 0; age < kPartitions; ++age) {
      SCOPED_TRACE(age);
      const Bins far_bins = TrueBins(far_end[age]), step_bins = TrueBins(step);
      Bins gradient(kBins);
      for (int k = 0; k < kBins; ++k) gradient[k] = std::conj(far_bins[k]) * step_bins[k];
      std::vector<double> taps = InverseDft(gradient);
      std::fill(taps.begin() + kBlockLength, taps.end(), 0);
      Bins expected = Dft(taps);
      const Bins before = TrueBins(filter[age]);
      for (int k = 0; k < kBins; ++k) expected[k] += before[k];
      ExpectBins(adapted[age], expected, 1e-5);
    }
  });
}

TEST(EchoKernels, NormaliseTheErrorByTheFarPowerAndLimitItsSize) {
  ForEachKernelSet([](const Kernels& kernels) {
    Fixture fixture(11);
    constexpr Adaptation kAdaptation = {.step_size = 0.3F, .error_threshold = 2e-3F};
    PerBin far_power;
    for (int k = 0; k < kBins; ++k) far_power[k] = static_cast<float>(k % 3 == 0 ? 0 : std::pow(10.0, k % 7));
    Spectrum error = fixture.RandomSpectrum(1);
    const Bins before = TrueBins(error);
    kernels.EchoCanceller_NormalizeError(far_power, kAdaptation, error);
    Bins expected(kBins);
    int limited = 0;
    for (int k = 0; k < kBins; ++k) {
      Complex value = before[k] / (far_power[k] + 1e-10);
      if (std::abs(value) > kAdaptation.error_threshold) {
        value *= kAdaptation.error_threshold / std::abs(value);
        ++limited;
      }
      expected[k] = static_cast<double>(kAdaptation.step_size) * value;
    }
    ASSERT_GT(limited, 10);
    ASSERT_LT(limited, kBins - 10);
    for (int k = 0; k < kBins; ++k) {
      EXPECT_NEAR(std::abs(TrueBins(error)[k] - expected[k]), 0, 1e-5 * std::abs(expected[k])) << k;
    }
  });
}

TEST(EchoKernels, FindTheStrongestPartitionOfTheEchoPath) {
  ForEachKernelSet([](const Kernels& kernels) {
    Fixture fixture(13);
    // The last is a filter that has only begun to learn: all its energies are well below 1.
    for (const auto& [strongest, scale] : {std::pair{0, 1.0}, {1, 1.0}, {7, 1.0}, {kPartitions - 1, 1.0}, {5, 0.01}}) {
      Filter filter;
      for (int age = 0; age < kPartitions; ++age) {
        filter[age] = fixture.RandomSpectrum(scale * (age == strongest ? 1.2 : 1));
      }
      // One bin alone does not decide it.
      filter[(strongest + 1) % kPartitions].re[3] = static_cast<float>(3 * scale);
      EXPECT_EQ(kernels.StrongestPartition(filter), strongest);
    }
    EXPECT_EQ(kernels.StrongestPartition(Filter{}), 0);
  });
}

// The vector set's power: a polynomial in the mantissa for the logarithm, a parabola for the fraction of the exponent.
double ApproximatePower(double x, double exponent) {
  int e = 0;
  const double m = 2 * std::frexp(x, &e);  // In [1, 2).
  const double poly =
      ((((-0.034436006 * m + 0.31821337) * m - 1.2315303) * m + 2.5988452) * m - 3.324199) * m + 3.11579;
  const double y = std::clamp(exponent * (poly * (m - 1) + (e - 1)), -126.99999, 129.0);
  const double n = std::floor(y), f = y - n;
  return ((0.33718944 * f + 0.6576363) * f + 1.0017247) * std::exp2(n);
}

TEST(EchoKernels, PullTheGainsTowardsTheReferenceAndDeepenThemMoreAtHigherFrequencies) {
  const auto to_four_decimals = [](double x) { return std::round(x * 1e4) / 1e4; };
  ForEachKernelSet([&](const Kernels& kernels) {
    const bool simd = CpuFeatureProbe(kCpuFeatureSse2) != 0;
    Fixture fixture(17);
    std::uniform_real_distribution<double> gain_in(0.02, 1);
    for (const float overdrive : {1.0F, 2.7F, 14.5F}) {
      for (const float reference : {0.1F, 0.45F}) {
        SCOPED_TRACE(testing::Message() << "overdrive " << overdrive << ", reference " << reference);
        PerBin gains;
        for (float& gain : gains) gain = static_cast<float>(gain_in(fixture.random));
        Spectrum spectrum = fixture.RandomSpectrum(100);
        const PerBin before = gains;
        const Spectrum unshaped = spectrum;
        kernels.EchoCanceller_ShapeSuppression(reference, overdrive, gains, spectrum);
        for (int k = 0; k < kBins; ++k) {
          const double weight = k == 0 ? 0 : to_four_decimals(0.3 * std::sqrt((k - 1) / 63.0) + 0.1);
          const double curve = to_four_decimals(std::sqrt(k / 64.0) + 1);
          double gain = before[k];
          if (gain > reference) gain = weight * reference + (1 - weight) * gain;
          const double exponent = double{overdrive} * static_cast<float>(curve);
          gain = simd && k < kLastBin ? ApproximatePower(gain, exponent) : std::pow(gain, exponent);
          // A float raised to a power of up to 30 keeps about four decimals; far below the smallest float all is 0.
          const double tolerance = 1e-4 * gain + 1e-30;
          EXPECT_NEAR(gains[k], gain, tolerance) << k;
          EXPECT_NEAR(spectrum.re[k], unshaped.re[k] * gain, tolerance * std::abs(unshaped.re[k])) << k;
          EXPECT_NEAR(spectrum.im[k], -unshaped.im[k] * gain, tolerance * std::abs(unshaped.im[k])) << k;
        }
      }
    }
  });
}

TEST(EchoKernels, PutBackTheNoiseThatTheGainsTookOutAndCarryItIntoTheNextBand) {
  ForEachKernelSet([](const Kernels& kernels) {
    Fixture fixture(17);
    PerBin noise_power, gains;
    for (int k = 0; k < kBins; ++k) {
      noise_power[k] = static_cast<float>(1000 + 100 * k);
      gains[k] = static_cast<float>(k % 9 == 0 ? 1.5 : 0.015 * k);  // Above 1 leaves no room for noise.
    }
    const Spectrum original = fixture.RandomSpectrum(10);
    Spectrum spectrum = original, high_band = fixture.RandomSpectrum(10);
    uint32_t seed = 5, expected_seed = 5;
    kernels.EchoCanceller_AddComfortNoise(noise_power, gains, seed, spectrum, &high_band);
    // Bin k turns by the library's k-th uniform number from the seed, as a share of a full turn.
    std::array<int16_t, kLastBin> turns;
    SigLib_RandomUniformArray(turns.data(), kLastBin, &expected_seed);
    EXPECT_EQ(seed, expected_seed);

    const Bins before = TrueBins(original), after = TrueBins(spectrum), high = TrueBins(high_band);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(spectrum.im[kLastBin], 0);
    double mean_noise = 0, mean_share = 0;
    for (int k = kBlockLength / 2; k < kBins; ++k) {
      mean_noise += std::sqrt(noise_power[k]) / (kBins - kBlockLength / 2);
      mean_share += std::sqrt(std::max(1 - gains[k] * gains[k], 0.0F)) / (kBins - kBlockLength / 2);
    }
    EXPECT_EQ(high[0], Complex());
    EXPECT_EQ(high_band.im[kLastBin], 0);
    for (int k = 1; k < kLastBin; ++k) {
      SCOPED_TRACE(k);
      const Complex added = after[k] - before[k];
      const double share = std::sqrt(std::max(1 - gains[k] * gains[k], 0.0F));
      const Complex expected =
          std::polar(share * std::sqrt(noise_power[k]), 2 * std::numbers::pi * turns[k - 1] / 32768);
      EXPECT_NEAR(std::abs(added - expected), 0, 2e-3);
      EXPECT_NEAR(std::abs(high[k]), mean_noise * mean_share, 1e-3);
      // The same phase in both bands.
      if (share > 0) {
        EXPECT_NEAR(std::abs(high[k] / std::abs(high[k]) - added / std::abs(added)), 0, 1e-4);
      }
    }
    // A call with the next seed gives other phases.
    Spectrum again = original;
    kernels.EchoCanceller_AddComfortNoise(noise_power, gains, seed, again, nullptr);
    int changed = 0;
    for (int k = 1; k < kLastBin; ++k) changed += std::abs(TrueBins(again)[k] - after[k]) > 1;
    EXPECT_GT(changed, 50);
  });
}

// The near end's noise floor, against its rule in double: the near power smoothed over blocks; after 50 blocks a
// minimum that falls a tenth of the way to it at once and creeps up by 0.02 % a block; and for the first 500 blocks of
// each 8 kHz of band rate the floor in use is a copy of it that comes up slowly from zero.
TEST(EchoNoiseFloor, FallsFastRisesSlowlyAndComesUpFromZeroAtTheStart) {
  for (const int rate_multiple : {1, 2}) {
    SCOPED_TRACE(rate_multiple);
    NoiseFloor floor(rate_multiple);
    std::vector<double> near_power(kBins, 0), minimum(kBins, 1e6), initial(kBins, 0);
    Fixture fixture(static_cast<uint32_t>(rate_multiple));
    const int fade_in_blocks = 500 * rate_multiple;
    for (int block = 0; block < 3 * fade_in_blocks; ++block) {
      SCOPED_TRACE(block);
      // A steady background, then one 20 dB quieter, then one 30 dB louder.
      const double level = block < fade_in_blocks + 200 ? 100 : block < fade_in_blocks + 400 ? 10 : 316;
      const Spectrum near_end = fixture.RandomSpectrum(level);
      floor.Update(near_end);

      for (int k = 0; k < kBins; ++k) {
        const double power = double{near_end.re[k]} * near_end.re[k] + double{near_end.im[k]} * near_end.im[k];
        near_power[k] = 0.9 * near_power[k] + 0.1 * power;
        if (block > 50) {
          minimum[k] =
              (near_power[k] < minimum[k] ? near_power[k] + 0.1 * (minimum[k] - near_power[k]) : minimum[k]) * 1.0002;
        }
        if (block < fade_in_blocks)
          initial[k] = minimum[k] > initial[k] ? 0.999 * initial[k] + 0.001 * minimum[k] : minimum[k];
      }
      const std::vector<double>& in_use = block < fade_in_blocks ? initial : minimum;
      // The creep's factor in float is 3e-8 above 1.0002, which adds up to 5e-5 over the blocks.
      for (int k = 0; k < kBins; ++k) ASSERT_NEAR(floor.power()[k] / in_use[k], 1, 1e-4) << "bin " << k;
    }
  }
}

// The overdrive, against its rule in double: a new low gain below 0.6 sets the minimum, two blocks later the exponent
// that takes it to the target follows, the local minimum creeps back up so that a new one can be found, and the
// exponent in use follows slowly down and quickly up. Now and then there is no echo path, and it relaxes.
TEST(EchoOverdrive, BringsTheLowestGainToTheTargetQuickToDeepenAndSlowToLetGo) {
  for (const int rate_multiple : {1, 2}) {
    for (const auto& [target, least] : {std::pair{-6.9F, 3.0F}, {-11.5F, 6.0F}, {-18.4F, 15.0F}}) {
      SCOPED_TRACE(testing::Message() << rate_multiple << " " << target);
      Overdrive overdrive;
      double gain_minimum = 1, local_minimum = 1, wanted = 2, smoothed = 2;
      int counter = 0;
      bool new_minimum = false;
      Fixture fixture(static_cast<uint32_t>(least));
      std::uniform_real_distribution<double> gain_in(0.0, 1.0);
      // A deep stretch; a shallow one, long enough for the local minimum to creep back; gains about the deepest that
      // count; and again.
      const int stretch = 1300 * rate_multiple;
      for (int block = 0; block < 2 * stretch + 600; ++block) {
        const int phase = block % (stretch + 300);
        const auto [low, high] = phase < 150       ? std::pair{0.0, 1.0}
                                 : phase < stretch ? std::pair{0.7, 1.0}
                                                   : std::pair{0.55, 0.75};
        const auto lowest = static_cast<float>(low + (high - low) * gain_in(fixture.random));
        if (block % 700 > 680) {
          overdrive.Relax(least);
          wanted = least;
        }
        const float exponent = overdrive.Update(lowest, target, least, rate_multiple);

        if (lowest < 0.6 && lowest < local_minimum) {
          local_minimum = gain_minimum = lowest;
          new_minimum = true;
          counter = 0;
        }
        local_minimum = std::min(local_minimum + 0.0008 / rate_multiple, 1.0);
        if (new_minimum && ++counter == 2) {
          new_minimum = false;
          counter = 0;
          wanted = std::max(target / (std::log(gain_minimum + 1e-10) + 1e-10), double{least});
        }
        smoothed = wanted < smoothed ? 0.99 * smoothed + 0.01 * wanted : 0.9 * smoothed + 0.1 * wanted;
        ASSERT_NEAR(exponent / smoothed, 1, 1e-5) << block;
      }
    }
  }
}

}  // namespace
}  // namespace vozerididozirar
