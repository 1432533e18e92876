/*
 * Checks the volume scaler's arithmetic and its refusals, then the loud frame limiter's measure
 * and its budget. The scaler changes samples in place, and its result says whether the block was
 * dealt with. The limiter carries state from frame to frame: quiet frames renew its budget and
 * loud ones use it up, so the steps of its last test depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "mixing/loud_frame_limiter.h"
#include "mixing/volume_scaler.h"
#include "support/signals.h"

namespace varadid {
namespace {

using test::Pcm;

TEST(VolumeScaler, RoundsHalvesOutwardAndSaturates) {
  // Halves go away from zero: 3 * 0.5 = 1.5 becomes 2, and -1.5 becomes -2. At 0.0009 the 20000
  // would still give 18, but so small a factor counts as silence. An infinite factor must leave 0
  // at 0.
  const std::pair<float, Pcm> cases[] = {{0.5f, {2, -2, 10000, 0}},
                                         {2, {6, -6, 32767, 0}},
                                         {0.05f, {0, 0, 1000, 0}},
                                         {0.0009f, {0, 0, 0, 0}},
                                         {INFINITY, {32767, -32768, 32767, 0}}};
  CVolumeScaler scaler;
  scaler.SetEnabled(true);
  for (const auto& [factor, expected] : cases) {
    Pcm samples = {3, -3, 20000, 0};
    scaler.SetLinearGain(factor);
    EXPECT_TRUE(scaler.Apply(samples.data(), 2, 2));
    EXPECT_EQ(samples, expected) << factor;
  }
}

TEST(VolumeScaler, SaysWhenItLeftTheSamplesAlone) {
  Pcm samples(3, 20000);
  CVolumeScaler scaler;
  scaler.SetLinearGain(0.5f);
  EXPECT_FALSE(scaler.Apply(samples.data(), 3, 1));
  scaler.SetEnabled(true);
  EXPECT_FALSE(scaler.Apply(samples.data(), 1, 3));
  scaler.SetLinearGain(1.0001f);
  // A factor this close to 1 counts as no change.
  EXPECT_FALSE(scaler.Apply(samples.data(), 3, 1));
  scaler.SetLinearGain(0.5f);
  EXPECT_FALSE(scaler.Apply(samples.data(), -1, 1));
  EXPECT_FALSE(scaler.Apply(samples.data(), 3, 0));
  EXPECT_TRUE(scaler.Apply(samples.data(), 0, 2)) << "an empty block is done at once";
  EXPECT_EQ(samples, Pcm(3, 20000));

  // Silence needs no channel layout.
  scaler.SetLinearGain(0);
  EXPECT_TRUE(scaler.Apply(samples.data(), 1, 3));
  EXPECT_EQ(samples, Pcm(3, 0));
}

TEST(VolumeScaler, KeepsDecibelsAndFactorInStep) {
  CVolumeScaler scaler;
  scaler.SetLinearGain(2);
  EXPECT_NEAR(scaler.GetGainDb(), 6.02, 0.01);
  scaler.SetLinearGain(0);
  // Zero has no finite level in decibels, so the lowest gain stands in for it.
  EXPECT_EQ(scaler.GetGainDb(), -20);
  scaler.SetGainDb(35);
  // 35 dB would be a factor of about 56, but SetGainDb stops at 20 dB, a factor of 10.
  // SetLinearGain has no such limit, as the infinite factor above shows.
  EXPECT_FLOAT_EQ(scaler.GetLinearGain(), 10);
}

TEST(LoudFrameLimiter, MeasuresTheMeanMagnitudeOfTheFirstChannel) {
  const Pcm first = {-32768, -32768, 3, -6};
  const Pcm second = {1000, 1000, 1000, 1000};
  const int16_t* const audio[] = {first.data(), second.data()};
  // The mean is 32768, one more than a 16-bit sample can hold, so it is cut to 32767.
  EXPECT_EQ(LoudFrameLimiter::MeanAbs(audio, 2), 32767);
  EXPECT_EQ(LoudFrameLimiter::MeanAbs(audio + 1, 4), 1000);
  EXPECT_EQ(LoudFrameLimiter::MeanAbs(audio, 4), (32768 + 32768 + 3 + 6) / 4);
  EXPECT_EQ(LoudFrameLimiter::MeanAbs(audio, 0), 0);
  EXPECT_EQ(LoudFrameLimiter::MeanAbs(audio, -1), 0);
}

/// Runs frames of a constant level through the limiter and returns the level of the last.
int LevelAfter(LoudFrameLimiter& limiter, int16_t level, int frames, bool update = true) {
  int16_t sample = 0;
  int16_t* const audio[] = {&sample};
  for (int i = 0; i < frames; ++i) {
    // Attenuate overwrites the sample, so the level has to be set again for each frame.
    sample = level;
    if (update) limiter.UpdateLoudness(audio, 1, 1);
    limiter.Attenuate(audio, 1, 1);
  }
  return sample;
}

TEST(LoudFrameLimiter, HoldsAnOnsetAtTheQuietLevelUntilItsBudgetIsSpent) {
  LoudFrameLimiter limiter;
  EXPECT_EQ(LevelAfter(limiter, 4096, 1), 4096);
  limiter.SetEnabled(true);
  EXPECT_EQ(LevelAfter(limiter, 8, 5), 8);
  // The held level keeps the sign of the input. Four frames use up the budget and the fifth,
  // below, passes unchanged.
  EXPECT_EQ(LevelAfter(limiter, -4096, 4), -8);
  EXPECT_EQ(LevelAfter(limiter, 4096, 1), 4096);

  LevelAfter(limiter, 8, 4);
  EXPECT_EQ(LevelAfter(limiter, 4096, 1), 4096) << "four quiet frames do not renew the budget";
  LevelAfter(limiter, 8, 5);
  EXPECT_EQ(LevelAfter(limiter, 4096, 1, false), 8);
  LevelAfter(limiter, 8, 134);
  EXPECT_EQ(LevelAfter(limiter, 4096, 1, false), 4096) << "nothing loud was measured for over a second";

  LevelAfter(limiter, 8, 5);
  EXPECT_EQ(LevelAfter(limiter, 5000, 3), 8);
  // Four frames of 5000 add up to 20000, a little less than the 20480 of five frames of 4096.
  EXPECT_EQ(LevelAfter(limiter, 5000, 1), 5000) << "a budget that is just reached is spent";
}

}  // namespace
}  // namespace varadid
