/*
 * Compares FIRFilter with a direct convolution in double precision, once in the plain form and
 * once with the CPU's features detected, and checks that unusable arguments give no filter. The
 * signal goes through in random blocks, some possibly empty, so the filter has to carry its
 * history from one Apply to the next.
 */
#include "signal/fir_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/signals.h"
#include "system/cpu_features.h"

namespace vozerididozirar {
namespace {

TEST(FirFilter, BothFormsConvolveAcrossBlocksOfAnyLength) {
  constexpr int kLength = 400;
  constexpr int kMaxBlock = 20;
  test::Random random;
  // Detection comes last, so a full run leaves the global probe set to it.
  for (CpuFeatureFunction probe : {kNoSimdFeatureProbe, &DetectCpuFeature}) {
    CpuFeatureProbe = probe;
    for (int taps : {1, 2, 4, 5, 16, 31}) {
      std::vector<float> coefficients(taps), input(kLength), output(kLength);
      for (float& value : coefficients) value = random.Gaussian();
      for (float& value : input) value = random.Gaussian();

      const auto filter = FIRFilter::NewFilter(coefficients.data(), taps, kMaxBlock);
      for (int done = 0; done < kLength;) {
        const int block = std::min(random.Between(0, kMaxBlock), kLength - done);
        filter->Apply(&input[done], block, &output[done]);
        done += block;
      }

      for (int i = 0; i < kLength; ++i) {
        double expected = 0;
        // Input before the start counts as zero: sample 0 is coefficients[0] * input[0] alone.
        for (int k = 0; k < taps && k <= i; ++k) expected += double{coefficients[k]} * input[i - k];
        ASSERT_NEAR(output[i], expected, 1e-5) << taps << " taps, sample " << i;
      }
    }
  }
}

TEST(FirFilter, NeedsCoefficientsAndALength) {
  const float one = 1;
  EXPECT_FALSE(FIRFilter::NewFilter(nullptr, 1, 1));
  EXPECT_FALSE(FIRFilter::NewFilter(&one, 0, 1));
  EXPECT_FALSE(FIRFilter::NewFilter(&one, 1, 0));
}

}  // namespace
}  // namespace vozerididozirar
