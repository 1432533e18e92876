#include "mixing/level_meters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/signals.h"

namespace varadid {
namespace {

TEST(PeakMeter, ALouderPeakNeverShowsLessAndClimbsAStepAtATime) {
  AudioLevel meter;
  int previous_level = 0;
  for (int step = 0; step <= 32775; step += 25) {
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

}  // namespace
}  // namespace varadid
