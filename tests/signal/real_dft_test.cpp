/*
 * Checks the SplitRadix_ transforms against a double-precision DFT, forward and then back to the
 * input. Both checks work in place on one array, with scratch memory from Workspace that the
 * transforms fill and use again. The first test gives each check fresh memory of the smallest
 * size; the second shares one workspace between lengths and between the real and the complex form.
 */
#include "signal/real_dft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/measures.h"

namespace vozerididozirar {
namespace {

/// Of the smallest sizes allowed, and rubbish but for the one word that the caller must clear.
struct Workspace {
  // The NaN entries expose any table value that is used before it is set, since a NaN fails every
  // comparison in ExpectNear.
  explicit Workspace(int n) : words(2 + static_cast<int>(std::sqrt(n / 2)), 12345), tables(n / 2, NAN) { words[0] = 0; }

  std::vector<int> words;
  std::vector<float> tables;
};

std::vector<double> Noise(int n) {
  const test::Pcm samples = test::WhiteNoise(n);
  return {samples.begin(), samples.end()};
}

void ExpectNear(const std::vector<float>& actual, const std::vector<double>& exact, double gain = 1) {
  // The tolerance is relative to the largest magnitude, as rounding errors in a transform follow
  // the size of the whole signal and not of the single bin.
  const double peak = std::max(*std::ranges::max_element(exact), -*std::ranges::min_element(exact));
  for (size_t i = 0; i < exact.size(); ++i) {
    ASSERT_NEAR(actual[i] / gain, exact[i], 1e-6 * peak) << i << " of " << exact.size();
  }
}

void CheckReal(int n, Workspace& workspace) {
  const auto samples = Noise(n);
  const auto bins = test::Dft(samples);
  std::vector<double> packed;
  for (int k = 0; k < n / 2; ++k) packed.insert(packed.end(), {bins[k].real(), -bins[k].imag()});
  // Bins 0 and n / 2 of a real signal have no imaginary part, so the second slot is free to hold
  // bin n / 2. For n = 2 the result is just the sum and the difference.
  packed[1] = bins[n / 2].real();

  std::vector<float> a(samples.begin(), samples.end());
  SplitRadix_RealDft(n, 1, a.data(), workspace.words.data(), workspace.tables.data());
  ExpectNear(a, packed);
  SplitRadix_RealDft(n, -1, a.data(), workspace.words.data(), workspace.tables.data());
  // The way back is not scaled, so the samples return n / 2 times too large.
  ExpectNear(a, samples, n / 2.0);
}

void CheckComplex(int n, Workspace& workspace) {
  const auto values = Noise(n);
  std::vector<std::complex<double>> points;
  for (int i = 0; i < n; i += 2) points.emplace_back(values[i], values[i + 1]);
  std::vector<double> bins;
  for (const auto bin : test::Dft(points)) bins.insert(bins.end(), {bin.real(), bin.imag()});

  std::vector<float> a(values.begin(), values.end());
  // n counts floats, so there are n / 2 points. The forward direction is -1 here but 1 in
  // CheckReal.
  SplitRadix_ComplexDft(n, -1, a.data(), workspace.words.data(), workspace.tables.data());
  ExpectNear(a, bins);
  SplitRadix_ComplexDft(n, 1, a.data(), workspace.words.data(), workspace.tables.data());
  ExpectNear(a, values, n / 2.0);
}

TEST(RealDft, MatchesDoublePrecisionAtEveryLength) {
  for (int n = 2; n <= 2048; n *= 2) {
    for (const auto check : {CheckReal, CheckComplex}) {
      Workspace workspace(n);
      check(n, workspace);
    }
  }
}

TEST(RealDft, OneWorkspaceServesLengthsInAnyOrder) {
  Workspace workspace(512);
  // Lengths rise and fall, so tables made for a long transform must also serve a shorter one.
  for (const int n : {4, 8, 64, 16}) CheckReal(n, workspace);
  CheckComplex(256, workspace);
  for (const int n : {32, 512, 2, 128}) CheckReal(n, workspace);
}

}  // namespace
}  // namespace vozerididozirar
