/*
 * Drives the peak meter through its scale and both meters through bad input. The peak meter gives
 * a new level only with every fifth block it accepts, so the tests feed it five blocks before they
 * read one. Its levels are compared in steps of ten from 0 to 100.
 */
#include "mixing/level_meters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/signals.h"

namespace varadid {
namespace {

int LevelOfPeak(AudioLevel& meter, int16_t peak) {
  meter.Reset();
  // The -32768 must not raise the level: beside a peak of 250 the result is still 0.
  const test::Pcm block = {-32768, peak, 0};
  for (int call = 0; call < 5; ++call) meter.Process(block.data(), 6, 2);
  return meter.GetLevel();
}

// The first step lies just above a faint peak, full scale a little below the largest sample.
TEST(PeakMeter, LeavesSilenceAndReachesFullScaleAtItsEdges) {
  AudioLevel meter;
  for (const auto& [peak, level] : {std::pair{250, 0}, {251, 10}, {32760, 90}, {32761, 100}}) {
    EXPECT_EQ(LevelOfPeak(meter, static_cast<int16_t>(peak)), level) << peak;
  }
}

TEST(PeakMeter, ALouderPeakNeverShowsLessAndClimbsAStepAtATime) {
  AudioLevel meter;
  int previous_level = 0;
  for (int step = 0; step <= 32775; step += 25) {
    // The last step, 32775, is cut to 32767, so the loop ends on the largest sample and not on
    // 32750, which lies below full scale.
    const int peak = std::min(step, 32767);
    meter.Reset();
    const test::Pcm block = {0, static_cast<int16_t>(peak), 0};
    for (int call = 0; call < 5; ++call) meter.Process(block.data(), 6, 2);
    const int level = meter.GetLevel();
    EXPECT_GE(level, previous_level) << peak;
    EXPECT_LE(level, previous_level + 10) << peak;
    previous_level = level;
  }
  EXPECT_EQ(previous_level, 100);
}

TEST(LevelMeters, RefuseSamplesThatAreNotThere) {
  const test::Pcm loud(4, 32767);
  AudioLevel peak;
  for (int call = 0; call < 4; ++call) EXPECT_FALSE(peak.Process(nullptr, 8, 2));
  EXPECT_FALSE(peak.Process(loud.data(), 8, 2)) << "refused blocks do not count";
  for (int call = 0; call < 3; ++call) EXPECT_FALSE(peak.Process(nullptr, 0, 2));
  // The loud block, the three empty ones and this one make five, so the level of the loud block
  // comes out now.
  EXPECT_TRUE(peak.Process(nullptr, 0, 2)) << "an empty block counts";
  EXPECT_EQ(peak.GetLevel(), 100);

  AudioVolume volume;
  EXPECT_FALSE(volume.Process(nullptr, 8, 2));
  EXPECT_FALSE(volume.Process(loud.data(), 8, 0));
  EXPECT_EQ(volume.GetLevel(), 0);
}

}  // namespace
}  // namespace varadid
