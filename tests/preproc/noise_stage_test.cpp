/*
 * Checks the noise stage through its public calls, then the gain correction, noise estimator and
 * Bark filterbank directly. The stage tests run at 16 kHz in frames of 160 samples, on freshly
 * made stages that their owners free. The direct tests use inputs simple enough to work out the
 * results by hand.
 */
#include "preproc/noise_stage.h"

#include <gtest/gtest.h>

#include "preproc/bark_filterbank.h"
#include "preproc/noise_estimator.h"
#include "preproc/suppression_tables.h"
#include "preproc/vector_math.h"
#include "support/measures.h"
#include "support/signals.h"
#include "support/speech.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace {

using namespace preproc;
using namespace test;

constexpr int kRateHz = 16000;
constexpr int kFrame = 160;

// Uses EXPECT because ASSERT needs a function returning void, so a failed setup is reported but
// the test goes on.
FreedBy<PreNsState, PreNs_Free> MakeStage() {
  PreNsState* state = nullptr;
  EXPECT_EQ(PreNs_Create(&state), 0);
  EXPECT_EQ(PreNs_Init(state, kRateHz), 0);
  return FreedBy<PreNsState, PreNs_Free>(state);
}

// Each call starts a new stage, so no noise estimate carries over between signals. The input must
// hold whole frames, or the last call would run past its end.
Pcm SuppressNoise(PcmView in) {
  const auto stage = MakeStage();
  Pcm out(in.size());
  for (size_t at = 0; at < in.size(); at += kFrame) PreNs_ProcessNoReference(stage.get(), &in[at], &out[at], kFrame);
  return out;
}

TEST(NoiseStage, LiftsSpeechOutOfNoise) {
  const Pcm speech = Concat(Silence(kRateHz, 1), Speech(kRateHz, 5, Talker::kPlayer));
  const Pcm noisy = Add(speech, WhiteNoise(kRateHz, 6, 1000));
  // The output is expected 96 samples, 6 ms, behind the input, so the clean speech is delayed to
  // match before comparing.
  EXPECT_GT(SnrDb(Delay(speech, 96), SuppressNoise(noisy)), SnrDb(speech, noisy) + 3);
  EXPECT_EQ(Peak(SuppressNoise(Silence(kRateHz))), 0);
}

TEST(NoiseStage, FollowsNoiseThatGrows) {
  const Pcm noise = Concat(WhiteNoise(kRateHz, 2, 100), WhiteNoise(kRateHz, 8, 1000));
  // The noise rises tenfold at 2 s; seven seconds later the stage must hold the new level down to
  // a tenth of its amplitude, -20 dB.
  EXPECT_NEAR(GainDb(Between(noise, kRateHz, 9), Between(SuppressNoise(noise), kRateHz, 9)), -20, 1);
}

TEST(NoiseStage, AssumesEchoFor50OfItsOwnFramesAfterADelayChange) {
  const Pcm noise = WhiteNoise(kRateHz, 2, 300);
  const Pcm no_echo(kFrame);
  Pcm out(kFrame);
  const auto left = MakeStage();
  const auto right = MakeStage();
  for (int frame = 0; frame < 200; ++frame) {
    if (frame == 100) PreNs_NotifyDelayChange(left.get());
    // The stages take turns, so a countdown shared between them would drop the left flag after 25
    // frames instead of 50.
    for (auto* stage : {left.get(), right.get()}) {
      ASSERT_EQ(PreNs_Process(stage, &noise[frame * kFrame], no_echo.data(), out.data(), kFrame), 0);
    }
    EXPECT_EQ(PreNs_EchoFlag(left.get()), frame >= 100 && frame < 150) << frame;
    EXPECT_EQ(PreNs_EchoFlag(right.get()), 0) << frame;
  }
}

TEST(NoiseStage, RefusesWhatItCannotDo) {
  EXPECT_EQ(PreNs_Create(nullptr), -1);
  const auto stage = MakeStage();
  Pcm samples(kFrame);
  EXPECT_EQ(PreNs_ProcessNoReference(stage.get(), samples.data(), samples.data(), 80), -1);
  EXPECT_EQ(PreNs_Init(stage.get(), 44100), -1);
  // Neither a stage whose rate was refused nor one never set up takes a frame of any length.
  PreNsState* fresh = nullptr;
  ASSERT_EQ(PreNs_Create(&fresh), 0);
  const FreedBy<PreNsState, PreNs_Free> never_initialised(fresh);
  for (PreNsState* unusable : {stage.get(), fresh}) {
    for (int count : {1, 80, kFrame}) {
      EXPECT_EQ(PreNs_ProcessNoReference(unusable, samples.data(), samples.data(), count), -1) << count;
      EXPECT_EQ(PreNs_Process(unusable, samples.data(), samples.data(), samples.data(), count), -1) << count;
    }
  }

  char version[7] = {};
  // The text takes six characters and its terminator a seventh, so a size of 6 must be refused.
  EXPECT_EQ(PreNs_GetVersion(version, 6), -1);
  EXPECT_EQ(PreNs_GetVersion(version, 7), 0);
  EXPECT_STREQ(version, "Ns V2.");
}

TEST(NoiseStage, CorrectionFollowsTheExponentialIntegral) {
  // The expected values are exp(E1(x) / 2) at a nearby x: 0.104 gives the value at 0.1, and 0 the
  // value at 0.01, since E1 is infinite at zero. For huge arguments E1 vanishes, leaving 1.
  for (auto [v, expected] : {std::pair{0.0f, 7.5305}, {0.104f, 2.4880}, {0.996f, 1.1159}, {3, 1.0065}, {1e20f, 1}}) {
    EXPECT_NEAR(LogSpectralCorrection(v), expected, 1e-4) << v;
  }
}

// A start-up frame whose power sums below 60000 only sets the estimate and is not counted; from 60000 on it is the
// first of the four frames that seed the level with their power. The estimate is 1.4 x level, where a frame after the
// seeds averages level = a x old + (1 - a) x power with a in 0.85..1.
TEST(NoiseEstimator, StartsCountingAtAFramePowerOf60000) {
  constexpr int kBins = 129;
  constexpr int kPoweredBins = 120;
  for (auto [per_bin, counted] : {std::pair{500.0f, true}, {499.0f, false}}) {
    NoiseEstimator estimator(kRateHz, kBins);
    BinValues start{};
    BinValues louder{};
    // 120 bins of 500 sum to exactly 60000, while 499 gives 59880. In the first case the louder
    // frame comes after the four seeds, so the estimate lies between 700 and 805; in the second it
    // is the first one counted and gives 1400.
    std::fill_n(start.begin(), kPoweredBins, per_bin);
    std::fill_n(louder.begin(), kPoweredBins, 1000.0f);
    for (int frame = 0; frame < 4; ++frame) estimator.Update(start);
    estimator.Update(louder);
    for (int k = 0; k < kPoweredBins; ++k) {
      if (counted) {
        EXPECT_GE(estimator.noise()[k], 1.4f * per_bin) << k;
        EXPECT_LE(estimator.noise()[k], 1.4f * (0.85f * per_bin + 0.15f * 1000)) << k;
      } else {
        EXPECT_FLOAT_EQ(estimator.noise()[k], 1.4f * 1000) << k;
      }
    }
  }
}

TEST(BarkFilterbank, LosesNoPowerAndLeavesNoBandOrBinOut) {
  for (auto [rate_hz, bins] : {std::pair{8000, 65}, {16000, 129}, {32000, 257}}) {
    const BarkFilterbank filterbank(rate_hz, bins);
    BinValues flat;
    flat.fill(1);
    const BandValues bands = filterbank.ToBands(flat);
    // One unit of power per bin must come out as the bin count, 65 at 8000 Hz, however bins are
    // shared among bands.
    EXPECT_NEAR(Sum(bands.data(), kBarkBands), bins, 1e-3);
    EXPECT_GT(Smallest(bands.data(), kBarkBands), 0.4);

    BandValues unity;
    unity.fill(1);
    const BinValues gains = filterbank.ToBins(unity);
    for (int k = 0; k < bins; ++k) EXPECT_FLOAT_EQ(gains[k], 1) << k;
  }
}

}  // namespace
}  // namespace vozerididozirar
