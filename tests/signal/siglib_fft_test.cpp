/*
 * Holds the fixed-point FFTs against two yardsticks: a double-precision DFT within a tolerance,
 * and the step-by-step models in test::reference bit for bit. The complex transforms work in
 * place, and the comparison with the exact DFT first puts the points in bit-reversed order. A
 * forward transform divides by the number of points, while an inverse returns how many bits it
 * shifted out, so the caller has to scale by that power of two. The real transforms go through a
 * plan made for one order.
 */
#include "signal/siglib_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "support/fixed_resamplers.h"
#include "support/fixed_transforms.h"
#include "support/measures.h"

namespace vozerididozirar {
namespace {

using test::Pcm;

TEST(SigLibFft, RealTransformIsWithinTwoStepsOfTheExactOneAndComesBack) {
  for (int order = 1; order <= kSigLibMaxFftOrder; ++order) {
    const int n = 1 << order;
    const ScopedRealFftPlan plan(SigLib_RealFftCreate(order));
    // The sine has a period of 5.3 samples, so it falls between bins at these sizes. The constant
    // lands in bin 0 alone, where the division by n gives -12000 again.
    for (const Pcm& samples : {test::WhiteNoise(n, 1, 9000), test::Sine(n / 5.3, n, 1, 20000), Pcm(n, -12000)}) {
      // Holds n / 2 + 1 bins with a real and an imaginary part each: 8 points give 5 bins, so 10
      // values.
      Pcm spectrum(n + 2);
      ASSERT_EQ(SigLib_RealFftForward(plan.get(), samples.data(), spectrum.data()), 0);
      const auto exact = test::Dft(std::vector<double>(samples.begin(), samples.end()));
      for (int k = 0; k <= n / 2; ++k) {
        ASSERT_NEAR(spectrum[2 * k], exact[k].real() / n, 2) << n << " points, bin " << k;
        ASSERT_NEAR(spectrum[2 * k + 1], exact[k].imag() / n, 2) << n << " points, bin " << k;
      }

      Pcm back(n);
      // The returned shift is part of the result: without the factor 1 << shift below, the level
      // would not match the input.
      const int shift = SigLib_RealFftInverse(plan.get(), spectrum.data(), back.data());
      EXPECT_GT(test::SnrDb(samples, test::Scale(back, 1 << shift)), 50) << n;
    }
  }
}

TEST(SigLibFft, FollowsItsArithmeticToTheBit) {
  const Pcm signal = test::reference::VariedSignal(16000);
  test::Random random(3);
  for (int order = 0; order <= kSigLibMaxFftOrder; ++order) {
    const int n = 1 << order;
    // Complex data of every level, loud enough for the inverse to shift twice in a stage, and data that peaks on
    // either side of each step of the inverse's scale.
    std::vector<std::pair<int, int>> ranges = {{-101, 100}, {-3001, 3000}, {-20001, 20000}, {-32768, 32767}};
    for (const int step : test::reference::kInverseScaleSteps) {
      for (const int peak : {step, step + 1}) ranges.push_back({-peak, peak});
    }
    for (const auto& [lowest, level] : ranges) {
      Pcm data(2 * n);
      for (int16_t& v : data) v = static_cast<int16_t>(random.Between(lowest, level));
      // Random draws may miss the top of the range, and a range built around a scale step tests
      // that step just when its peak really occurs.
      data[0] = static_cast<int16_t>(level);
      Pcm permuted = data, expected = data;
      SigLib_BitReversePermute(permuted.data(), order);
      test::reference::BitReverse(expected, order);
      ASSERT_EQ(permuted, expected) << order;
      for (const int mode : {kSigLibFftFast, kSigLibFftAccurate}) {
        Pcm forward = data, expected_forward = data;
        EXPECT_EQ(SigLib_FftInPlace(forward.data(), order, mode), 0);
        test::reference::Fft(expected_forward, order, mode);
        EXPECT_EQ(forward, expected_forward) << order << ", " << mode << ", " << level;
        Pcm inverse = data, expected_inverse = data;
        const int shifts = SigLib_InverseFftInPlace(inverse.data(), order, mode);
        EXPECT_EQ(shifts, test::reference::InverseFft(expected_inverse, order, mode)) << order << ", " << mode;
        EXPECT_EQ(inverse, expected_inverse) << order << ", " << mode << ", " << level;
      }
    }
    // Real frames of speech, tones and noise there and back.
    if (order == 0) continue;
    const ScopedRealFftPlan plan(SigLib_RealFftCreate(order));
    // Frames below 1000 points start every 1000 samples, longer ones follow each other without a
    // gap.
    for (size_t at = 0; at + n <= signal.size(); at += std::max(n, 1000)) {
      const Pcm frame(signal.begin() + at, signal.begin() + at + n);
      Pcm spectrum(n + 2);
      SigLib_RealFftForward(plan.get(), frame.data(), spectrum.data());
      const Pcm expected = test::reference::RealFftForward(frame, order);
      ASSERT_EQ(spectrum, expected) << order << " at " << at;
      // Spectra louder than a forward transform gives, so that the inverse scales.
      spectrum = test::Scale(spectrum, 1 + random.Between(0, 63));
      Pcm back(n), expected_back;
      const int shifts = SigLib_RealFftInverse(plan.get(), spectrum.data(), back.data());
      ASSERT_EQ(shifts, test::reference::RealFftInverse(spectrum, order, expected_back)) << order << " at " << at;
      ASSERT_EQ(back, expected_back) << order << " at " << at;
    }
  }
}

TEST(SigLibFft, ComplexTransformsScaleFullScaleDataWithoutWrapping) {
  constexpr int kOrder = 6;
  constexpr int kPoints = 1 << kOrder;
  for (const int mode : {kSigLibFftFast, kSigLibFftAccurate}) {
    // Parts of 23000 make a point of magnitude 23000 * 1.414, about 32527, still inside 32768.
    // Parts of 32768 reach about 46341, which the inverse has to shift away.
    for (const bool inverse : {false, true}) {
      // Only the inverse transform adapts to values outside the unit circle.
      Pcm data = test::Square(7, 2 * kPoints, 1, inverse ? 32768 : 23000);
      std::vector<std::complex<double>> points(kPoints);
      for (int i = 0; i < kPoints; ++i) points[i] = std::complex<double>(data[2 * i], data[2 * i + 1]);
      // Taken before the permutation, because the exact DFT expects the points in natural order.
      const auto exact = test::Dft(points);

      SigLib_BitReversePermute(data.data(), kOrder);
      const int result = (inverse ? SigLib_InverseFftInPlace : SigLib_FftInPlace)(data.data(), kOrder, mode);
      for (int k = 0; k < kPoints; ++k) {
        // An inverse DFT without scaling is the forward one with its bins mirrored: bin 1 of 64 is
        // exact[63], and the modulo keeps bin 0 at exact[0].
        const auto expected =
            inverse ? exact[(kPoints - k) % kPoints] / std::exp2(result) : exact[k] / std::exp2(kOrder);
        EXPECT_LT(std::abs(std::complex<double>(data[2 * k], data[2 * k + 1]) - expected), 8) << mode << inverse << k;
      }
    }
  }
}

TEST(SigLibFft, RefusesOrdersOutOfRange) {
  for (const int order : {-1, 11, 40}) {
    EXPECT_EQ(SigLib_RealFftCreate(order), nullptr);
    // The null data shows that the order is checked before a sample is touched.
    EXPECT_EQ(SigLib_FftInPlace(nullptr, order, kSigLibFftFast), -1);
    EXPECT_EQ(SigLib_InverseFftInPlace(nullptr, order, kSigLibFftFast), -1);
  }
}

TEST(SigLibFft, HalfHannWindowRisesToOneAtEverySize) {
  for (const int16_t size : {1, 80, 256, 513, 4000}) {
    Pcm window(size);
    SigLib_HalfHannWindow(window.data(), size);
    EXPECT_EQ(window.back(), 16384);
    for (int i = 0; i < size; ++i) {
      // The window is sin squared in Q14: at size 80, entry 39 is at a quarter of pi, so about
      // 8192.
      ASSERT_NEAR(window[i], 16384 * std::pow(std::sin(std::numbers::pi / 2 * (i + 1) / size), 2), 101) << size;
    }
  }
}

}  // namespace
}  // namespace vozerididozirar
