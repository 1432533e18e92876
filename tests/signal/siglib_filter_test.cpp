/*
 * Splits 32 kHz signals into two half-rate bands, joins them again, and checks the level, the
 * leakage and the exact bits of both steps; then it covers the Q12 filters and the decimating
 * filter. The QMF routines and the split all-pole filter carry their memory in state arrays that
 * the caller zeroes once and passes to each block. The plain all-zero and all-pole filters have no
 * such arrays: they read history from the samples just before the pointers they are given.
 */
#include "signal/siglib_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/fixed_resamplers.h"
#include "support/fixed_transforms.h"
#include "support/measures.h"

namespace vozerididozirar {
namespace {

using test::Pcm;
using testing::ElementsAre;

struct Bands {
  Pcm low, high, joined;
};

/// In frames of 10 ms at 32 kHz.
Bands SplitAndJoin(const Pcm& signal) {
  Bands bands{Pcm(signal.size() / 2), Pcm(signal.size() / 2), Pcm(signal.size())};
  // Analysis and synthesis own two states each, and these live across the loop, so that a frame
  // continues where the last one ended.
  int32_t states[4][kQmfStateWords] = {};
  // The signal length has to be a multiple of 320, or the last frame would run past the end of the
  // buffers.
  for (size_t at = 0; at < signal.size(); at += 320) {
    SigLib_QmfAnalysis(&signal[at], 320, &bands.low[at / 2], &bands.high[at / 2], states[0], states[1]);
    SigLib_QmfSynthesis(&bands.low[at / 2], &bands.high[at / 2], 160, &bands.joined[at], states[2], states[3]);
  }
  return bands;
}

TEST(Qmf, KeepsAToneInItsBandAndRestoresItsMagnitude) {
  for (const int hz : {300, 1000, 3000, 5000, 6500, 7000, 9000, 9500, 11000, 13000, 15500}) {
    const Pcm tone = test::Sine(hz, 32000, 0.5, 30000);
    const Bands bands = SplitAndJoin(tone);
    const auto settled = [](const Pcm& band) { return test::Between(band, 16000, 0.1); };
    EXPECT_NEAR(test::GainDb(tone, settled(hz < 8000 ? bands.low : bands.high)), 0, 0.01) << hz;
    EXPECT_LE(test::GainDb(tone, settled(hz < 8000 ? bands.high : bands.low)), -59) << hz;
    // A sine fit gives amplitude and noise without the joined signal having to line up with the
    // input in time.
    const auto fit = test::FitSine(bands.joined, hz, 32000);
    EXPECT_NEAR(fit.amplitude, 30000, 3) << hz;
    EXPECT_GT(fit.snr_db, 85) << hz;
  }
}

TEST(Qmf, FollowsItsArithmeticToTheBit) {
  const Pcm signal = test::reference::VariedSignal(32000);
  const Bands bands = SplitAndJoin(signal);
  // The reference takes the whole signal at once, so equality also proves that the 320-sample
  // frames leave no seams.
  const auto expected = test::reference::QmfAnalysis(signal);
  EXPECT_EQ(bands.low, expected.low);
  EXPECT_EQ(bands.high, expected.high);
  EXPECT_EQ(bands.joined, test::reference::QmfSynthesis(expected.low, expected.high));
  // Bands that never came from a split, at full scale.
  const Pcm high = test::reference::VariedSignal(16000, 2, 7);
  const Pcm low = test::Scale(test::reference::VariedSignal(16000, 2, 8), -3);
  Pcm joined(2 * low.size());
  // Fresh states, since history from the signal above would change the first joined samples.
  int32_t states[2][kQmfStateWords] = {};
  for (size_t at = 0; at < low.size(); at += 160) {
    SigLib_QmfSynthesis(&low[at], &high[at], 160, &joined[2 * at], states[0], states[1]);
  }
  EXPECT_EQ(joined, test::reference::QmfSynthesis(low, high));
}

TEST(Qmf, FullScaleInputSaturates) {
  // At 8192 the filters have a factor of four in hand. Four times that band must match the
  // full-scale one, which a wrapped sample would spoil.
  const Pcm quiet = SplitAndJoin(test::Square(500, 32000, 0.1, 8192)).low;
  EXPECT_GT(test::SnrDb(test::Scale(quiet, 4), SplitAndJoin(test::Square(500, 32000, 0.1)).low), 80);
}

TEST(SigLibFilter, AllPoleUndoesAllZeroAndBothSaturate) {
  const int16_t coefficients_q12[] = {4096, -3000, 1500};
  // Three coefficients reach two samples back, so two zeros stand before the 500 samples in each
  // buffer.
  const Pcm signal = test::Concat(Pcm(2), test::WhiteNoise(500));
  Pcm filtered(502), restored(502);
  SigLib_AllZeroFilterQ12(&signal[2], &filtered[2], coefficients_q12, 3, 500);
  SigLib_AllPoleFilterQ12(&filtered[2], &restored[2], coefficients_q12, 3, 500);
  EXPECT_GT(test::SnrDb(signal, restored), 70);

  const int16_t loud[] = {32767, -32768, 32767, -32768};
  int16_t out[] = {32767, -32768, 0, 0};
  // The first sum is (4096 * 32767 + 3000 * 32768 + 1500 * 32767) / 4096, about 68766, and clips
  // to 32767; the second is its mirror image and clips to -32768.
  SigLib_AllZeroFilterQ12(loud + 2, out + 2, coefficients_q12, 3, 2);
  EXPECT_THAT(out, testing::ElementsAreArray(loud));
  const int16_t resonant_q12[] = {4096, 4000};
  // Feeds back out[1]: 32767 + 4000 * 32768 / 4096 is 64767, which clips to 32767.
  SigLib_AllPoleFilterQ12(loud + 2, out + 2, resonant_q12, 2, 2);
  EXPECT_THAT(out, testing::ElementsAreArray(loud));
}

TEST(SigLibFilter, SplitAllPoleKeepsItsExtraBitsAcrossBlocksOfAnyLength) {
  const int16_t a_q12[] = {4096, -7800, 3900, -50};
  const Pcm in = test::WhiteNoise(120, 1, 100);
  // Three zeros stand for the empty filter history, which is why the comparison below reads
  // exact[i + 3].
  std::vector<double> exact(3);
  for (const int16_t x : in) {
    exact.push_back(x - (a_q12[1] * exact.end()[-1] + a_q12[2] * exact.end()[-2] + a_q12[3] * exact.end()[-3]) / 4096);
  }
  // Blocks of 1 and 2 are shorter than the state of 3, so older outputs must move along in the
  // state and not be lost.
  for (const int block : {1, 2, 3, 40}) {
    int16_t state[3] = {}, state_low[3] = {};
    Pcm high(120), low(120);
    for (int at = 0; at < 120; at += block) {
      SigLib_AllPoleFilterSplit(a_q12, 4, &in[at], block, state, 3, state_low, 3, &high[at], &low[at], block);
    }
    // The low part counts in steps of 1/4096 below the whole number in the high part.
    for (int i = 0; i < 120; ++i) ASSERT_NEAR(high[i] + low[i] / 4096.0, exact[i + 3], 0.02) << block;
  }
}

TEST(SigLibFilter, DownsampleFastNeedsEveryInputThatItReads) {
  const int16_t in[] = {10, 21, 0, 40, 60};
  const int16_t average_q12[] = {2048, 2048};
  int16_t out[] = {-1, -1};
  // Output i reads from in[1 + 3 * i] backwards, so the second one needs in[4] and four inputs are
  // too few.
  EXPECT_EQ(SigLib_DownsampleFast(in, 4, out, 2, average_q12, 2, 3, 1), -1);
  EXPECT_THAT(out, ElementsAre(-1, -1));
  EXPECT_EQ(SigLib_DownsampleFast(in, 5, out, 2, average_q12, 2, 3, 1), 0);
  // (21 + 10) / 2 is 15.5 and rounds up to 16; (60 + 40) / 2 is 50.
  EXPECT_THAT(out, ElementsAre(16, 50));
}

TEST(SigLibFilter, DownsampleFastRefusesAnEmptyOutputOrFilterAndWritesNothing) {
  const int16_t in[] = {10, 21, 0, 40, 60};
  const int16_t average_q12[] = {2048, 2048};
  struct Case {
    int in_length, out_length, coefficient_count, factor, delay;
  };
  // The last two cases have valid counts but too little input: two taps at delay 1 need two
  // samples and get one, and one tap needs one and gets none.
  for (const Case& c : {Case{5, 0, 2, 3, 1}, Case{5, -1, 2, 3, 1}, Case{5, 1, 0, 3, 1}, Case{5, 1, -2, 3, 1},
                        Case{1, 1, 2, 1, 1}, Case{0, 1, 1, 1, 0}}) {
    int16_t out[] = {-1, -1};
    EXPECT_EQ(
        SigLib_DownsampleFast(in, c.in_length, out, c.out_length, average_q12, c.coefficient_count, c.factor, c.delay),
        -1)
        << c.in_length << " in, " << c.out_length << " out, " << c.coefficient_count << " taps";
    EXPECT_THAT(out, ElementsAre(-1, -1));
  }
  int16_t out[] = {-1, -1};
  EXPECT_EQ(SigLib_DownsampleFast(in, 1, out, 1, average_q12, 1, 1, 0), 0);  // One sample is enough for one tap.
  EXPECT_THAT(out, ElementsAre(5, -1));
}

}  // namespace
}  // namespace vozerididozirar
