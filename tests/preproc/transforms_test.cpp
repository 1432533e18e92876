#include "preproc/transforms.h"

#include <gtest/gtest.h>

#include <numbers>

#include "preproc/partition_spectrum.h"
#include "support/measures.h"
#include "support/signals.h"

namespace vozerididozirar {
namespace {

using namespace test;

TEST(PreTransforms, MatchADirectDftAndUndoThemselves) {
  struct Kernel {
    decltype(&PreNsFft_Setup) setup;
    decltype(&PreNsFft_Forward) forward, inverse;
    double scale;
    int largest;
  };
  for (const Kernel& kernel : {Kernel{PreFilterFft_Setup, PreFilterFft_Forward, PreFilterFft_Inverse, 1, 256},
                               Kernel{PreNsFft_Setup, PreNsFft_Forward, PreNsFft_Inverse, 2, 512}}) {
    PreFftTables tables;
    for (int n = kernel.largest; n >= 128; n /= 2) {
      const Pcm noise = WhiteNoise(n);
      const std::vector<float> in(noise.begin(), noise.end());
      const auto expected = Dft(std::vector<double>(noise.begin(), noise.end()));
      const double scale = kernel.scale / n;
      std::vector<float> out(n);
      ASSERT_EQ(kernel.setup(&tables, n), 0);
      ASSERT_EQ(kernel.forward(&tables, in.data(), out.data(), n), 0);
      for (int k = 0; k < n / 2; ++k) {
        EXPECT_NEAR(out[2 * k], scale * expected[k].real(), 1e-3) << n << ", bin " << k;
        EXPECT_NEAR(out[2 * k + 1], scale * (k == 0 ? expected[n / 2].real() : -expected[k].imag()), 1e-3);
      }
      ASSERT_EQ(kernel.inverse(&tables, out.data(), out.data(), n), 0);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], in[i], 1e-2);
    }
    for (int n : {0, 64, 384, 2 * kernel.largest}) {
      EXPECT_EQ(kernel.setup(&tables, n), -1);
      EXPECT_EQ(kernel.forward(&tables, nullptr, nullptr, n), -1);
      EXPECT_EQ(kernel.inverse(&tables, nullptr, nullptr, n), -1);
    }
  }
}

TEST(PartitionSpectrum, MatchesAWindowedDftAtEveryLevel) {
  for (const Pcm& window : {WhiteNoise(128, 1, 3), WhiteNoise(128, 1, 3000), Square(10, 128), Pcm(128, -32768)}) {
    std::array<uint16_t, kPreEchoBins> magnitudes;
    const int shift = PreEcho_PartitionSpectrum(window.data(), magnitudes.data());
    EXPECT_GE(Peak(window) << shift, 16384);
    EXPECT_LE(Peak(window) << shift, 32768);

    std::vector<double> windowed(128);
    for (int i = 0; i < 128; ++i) {
      windowed[i] = (window[i] << shift) * std::sin(std::numbers::pi * std::min(i, 128 - i) / 129) / 128;
    }
    const auto expected = Dft(windowed);
    for (int k = 0; k < kPreEchoBins; ++k) EXPECT_NEAR(magnitudes[k], std::abs(expected[k]), 4) << k;
  }
}

TEST(PartitionSpectrum, InverseRebuildsTheSignal) {
  const Pcm in = WhiteNoise(640, 1, 1000);
  Pcm out(in.size() - kPreEchoHop);
  Pcm overlap(kPreEchoHop);
  for (size_t at = 0; at < out.size(); at += kPreEchoHop) {
    PreEchoSpectrum spectrum;
    PreEcho_WindowAndFft(&in[at], 2, &spectrum);
    PreEcho_InverseFftAndWindow(spectrum, 2, overlap.data(), &out[at]);
  }
  EXPECT_GT(SnrDb(PcmView(in).subspan(kPreEchoHop), PcmView(out).subspan(kPreEchoHop)), 30);
}

}  // namespace
}  // namespace vozerididozirar
