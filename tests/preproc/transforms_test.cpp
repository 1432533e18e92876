/*
 * Holds the preprocessor's transforms and the echo core's partition spectrum against slower
 * computations written independently of them. The two families of real transforms are compared
 * with a direct DFT and then inverted. The partition spectrum is compared with a windowed DFT
 * within a tolerance, and to the bit with the fixed-point model in the namespace `reference`. The
 * last test runs the windowed forward and inverse transforms hop by hop and measures how well the
 * signal comes back.
 */
#include "preproc/transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "preproc/partition_spectrum.h"
#include "support/measures.h"
#include "support/signals.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

TEST(PreTransforms, MatchADirectDftAndUndoThemselves) {
  // One family of transforms: its functions, the factor its output carries besides the division by
  // the length, and its longest length. The function types are taken from one family, so the table
  // compiles only while both share them.
  struct Kernel {
    decltype(&PreNsFft_Setup) setup;
    decltype(&PreNsFft_Forward) forward, inverse;
    double scale;
    int largest;
  };
  for (const Kernel& kernel : {Kernel{PreFilterFft_Setup, PreFilterFft_Forward, PreFilterFft_Inverse, 1, 256},
                               Kernel{PreNsFft_Setup, PreNsFft_Forward, PreNsFft_Inverse, 2, 512}}) {
    // One set of tables serves the lengths from the longest down to 128, so each setup must
    // replace what the one before it left.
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
        // The n floats hold n / 2 + 1 bins. Bins 0 and n / 2 are real, so slot 1, where the
        // imaginary part of bin 0 would be, holds bin n / 2. The other odd slots hold the
        // imaginary part with its sign turned.
        EXPECT_NEAR(out[2 * k + 1], scale * (k == 0 ? expected[n / 2].real() : -expected[k].imag()), 1e-3);
      }
      // Runs in place, and must bring the input back at its own level without any further scaling.
      ASSERT_EQ(kernel.inverse(&tables, out.data(), out.data(), n), 0);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], in[i], 1e-2);
    }
    // 384 is no power of two, and the last length is twice the family's longest. With null
    // buffers, the length has to be refused before any data is touched.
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
    // The shift brings the peak into the upper half of the 16-bit range: a peak of 3000 takes a
    // shift of 3 and becomes 24000. The upper bound is inclusive because -32768 has a peak of
    // 32768.
    EXPECT_GE(Peak(window) << shift, 16384);
    EXPECT_LE(Peak(window) << shift, 32768);

    std::vector<double> windowed(128);
    for (int i = 0; i < 128; ++i) {
      // The window rises from 0 to its top at 64 and falls again, `i` and `128 - i` sharing a
      // value. The divisor 129 fits the reference's table, whose second entry is 16384 * sin(pi /
      // 129) = 399. The division by 128 stands for the seven stages of the fixed-point transform,
      // each of which halves.
      windowed[i] = (window[i] << shift) * std::sin(std::numbers::pi * std::min(i, 128 - i) / 129) / 128;
    }
    const auto expected = Dft(windowed);
    for (int k = 0; k < kPreEchoBins; ++k) EXPECT_NEAR(magnitudes[k], std::abs(expected[k]), 4) << k;
  }
}

/// The echo core's spectrum of one partition window, written out plainly: normalise, window, a radix-2 transform
/// in 16-bit fixed point that rounds, and whole magnitudes. The twiddles come from a sine of 1024 points in Q15,
/// truncated.
namespace reference {

// Keeps the low 16 bits and does not saturate: 32768 becomes -32768.
int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

std::array<int, kPreEchoBins> PartitionSpectrum(const int16_t* x, int* shift_out) {
  static const std::vector<int32_t> sine = [] {
    std::vector<int32_t> table(1024);
    for (int i = 0; i < 1024; ++i) table[i] = static_cast<int32_t>(32767 * std::sin(2 * std::numbers::pi * i / 1024));
    return table;
  }();
  static const int window[65] = {0,     399,   798,   1196,  1594,  1990,  2386,  2780,  3172,  3562,  3951,
                                 4337,  4720,  5101,  5478,  5853,  6224,  6591,  6954,  7313,  7668,  8019,
                                 8364,  8705,  9040,  9370,  9695,  10013, 10326, 10633, 10933, 11227, 11514,
                                 11795, 12068, 12335, 12594, 12845, 13089, 13325, 13553, 13773, 13985, 14189,
                                 14384, 14571, 14749, 14918, 15079, 15231, 15373, 15506, 15631, 15746, 15851,
                                 15947, 16034, 16111, 16179, 16237, 16286, 16325, 16354, 16373, 16384};
  int largest = 0;
  // Widened to int first, so that -32768 has an absolute value, which is then capped at 32767.
  for (int i = 0; i < 128; ++i) largest = std::max(largest, std::min(std::abs(int{x[i]}), 32767));
  // Silence keeps a shift of 0; without the test for zero the loop would never end. A largest
  // value of 5000 gives 2, since 20000 is the first to reach 16384.
  int shift = 0;
  while (largest != 0 && (largest << shift) < 16384) ++shift;
  *shift_out = shift;

  int32_t re[128] = {}, im[128] = {};
  for (int i = 0; i < 64; ++i) {
    re[i] = (Wrap16(x[i] << shift) * window[i]) >> 14;
    // The falling half reads the table backwards, from its top entry 64 down to 1.
    re[64 + i] = (Wrap16(x[64 + i] << shift) * window[64 - i]) >> 14;
  }
  for (int i = 0, j = 0; i < 128; ++i) {  // j is i with its seven bits reversed.
    if (i < j) std::swap(re[i], re[j]), std::swap(im[i], im[j]);
    // Adds one to `j` with the carry running downwards from the top bit, which gives 0, 64, 32, 96
    // and so on.
    int bit = 64;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
  }
  for (int stage = 0, l = 1; l < 128; ++stage, l *= 2) {
    for (int m = 0; m < l; ++m) {
      // Steps through the sine by 1024 / (2 * l), so the last stage takes every eighth entry, up
      // to 504. The offset of 256 is a quarter turn and makes a cosine of it.
      const int j = m << (9 - stage);
      const int32_t wr = sine[j + 256], wi = -sine[j];
      for (int i = m; i < 128; i += 2 * l) {
        const int32_t tr = (wr * re[i + l] - wi * im[i + l] + 1) >> 1;
        const int32_t ti = (wr * im[i + l] + wi * re[i + l] + 1) >> 1;
        // The twiddle product carries 15 fraction bits and has just dropped one, so this term is
        // raised by 14 to match. The shift by 15 below removes those 14 and halves the sum, with
        // rounding.
        const int32_t ar = re[i] << 14, ai = im[i] << 14;
        re[i + l] = Wrap16((ar - tr + 16384) >> 15), im[i + l] = Wrap16((ai - ti + 16384) >> 15);
        re[i] = Wrap16((ar + tr + 16384) >> 15), im[i] = Wrap16((ai + ti + 16384) >> 15);
      }
    }
  }
  std::array<int, kPreEchoBins> magnitudes;
  for (int k = 0; k < kPreEchoBins; ++k) {
    // Bins 0 and 64 of a real signal have no imaginary part. The squares are added in 64 bits,
    // because two parts of -32768 give one more than INT32_MAX; capped there, the root is cut to
    // 46340.
    const int64_t r = re[k], i = k == 0 || k == 64 ? 0 : -im[k];
    if (i == 0)
      magnitudes[k] = static_cast<int>(std::abs(r));
    else if (r == 0)
      magnitudes[k] = static_cast<int>(std::abs(i));
    else
      magnitudes[k] = static_cast<int>(std::sqrt(static_cast<double>(std::min<int64_t>(r * r + i * i, INT32_MAX))));
  }
  return magnitudes;
}

}  // namespace reference

TEST(PartitionSpectrum, FollowsItsArithmeticToTheBit) {
  // Speech at its own level and far quieter, a full-scale square, hiss, and silence.
  Pcm signal = Concat(Speech(16000, 2), Scale(Speech(16000, 1, Talker::kPlayer), 0.003));
  signal = Concat(signal, Concat(Square(300, 16000, 0.2), WhiteNoise(16000, 0.3, 4, 9)));
  signal = Concat(signal, Concat(Silence(16000, 0.05), Pcm(256, -32768)));
  for (size_t at = 0; at + kPreEchoWindow <= signal.size(); at += kPreEchoHop) {
    std::array<uint16_t, kPreEchoBins> magnitudes;
    int shift = -1;
    const std::array<int, kPreEchoBins> expected = reference::PartitionSpectrum(&signal[at], &shift);
    ASSERT_EQ(PreEcho_PartitionSpectrum(&signal[at], magnitudes.data()), shift) << at;
    ASSERT_TRUE(std::equal(magnitudes.begin(), magnitudes.end(), expected.begin())) << at;
  }
}

TEST(PartitionSpectrum, InverseRebuildsTheSignal) {
  const Pcm in = WhiteNoise(640, 1, 1000);
  Pcm out(in.size() - kPreEchoHop);
  Pcm overlap(kPreEchoHop);
  for (size_t at = 0; at < out.size(); at += kPreEchoHop) {
    PreEchoSpectrum spectrum;
    PreEcho_WindowAndFft(&in[at], 2, &spectrum);
    // The overlap carries the tail of one window into the next call, so the hops must be taken in
    // order.
    PreEcho_InverseFftAndWindow(spectrum, 2, overlap.data(), &out[at]);
  }
  // The first hop is left out, as it had only zeros to overlap with. From there on the output
  // lines up with the input without lag.
  EXPECT_GT(SnrDb(PcmView(in).subspan(kPreEchoHop), PcmView(out).subspan(kPreEchoHop)), 30);
}

}  // namespace
}  // namespace vozerididozirar
