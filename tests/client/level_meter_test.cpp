#include <gtest/gtest.h>
#include <ravoaudio/ravoaudio.h>

#include <memory>
#include <utility>
#include <vector>

#include "support/signals.h"

namespace varadid {
namespace {

using test::Pcm;
using Levels = std::vector<int>;

/// The readings that come of giving the meter the same block several times.
Levels Feed(IAudioLevel& meter, const Pcm& block, int times, uint8_t bytes_per_frame = 2) {
  Levels levels;
  for (int i = 0; i < times; ++i) {
    if (meter.Process(block.data(), static_cast<uint32_t>(2 * block.size()), bytes_per_frame)) {
      levels.push_back(meter.GetLevel());
    }
  }
  return levels;
}

TEST(PeakMeter, ReportsThePositivePeakEveryFifthBlock) {
  const std::unique_ptr<IAudioLevel> meter(CreateAudioLevel(false));
  const std::pair<int16_t, int> cases[] = {{32761, 100}, {32760, 90}, {15000, 70}, {14999, 60},
                                           {2000, 20},   {251, 10},   {250, 0},    {-20000, 0}};
  for (const auto& [peak, level] : cases) {
    meter->Reset();
    EXPECT_EQ(Feed(*meter, {0, peak, 0}, 9), Levels{level}) << peak;
  }

  meter->Reset();
  Feed(*meter, {32767}, 1);
  EXPECT_EQ(Feed(*meter, {0}, 24), (Levels{100, 50, 20, 10, 0}));
}

TEST(LoudnessMeter, RisesAndFallsSmoothly) {
  const std::unique_ptr<IAudioLevel> meter(CreateAudioLevel(true));
  EXPECT_EQ(Feed(*meter, test::Square(1000, 48000, 0.01), 6), (Levels{19, 35, 48, 58, 66, 72}));
  meter->Reset();
  EXPECT_EQ(Feed(*meter, Pcm(480), 4), (Levels{57, 45, 36, 28}));
}

TEST(LoudnessMeter, MeasuresTheLeftChannelAndSurvivesBadFrameSizes) {
  const std::unique_ptr<IAudioLevel> meter(CreateAudioLevel(true));
  const Pcm loud = test::Square(1000, 48000, 0.01);
  EXPECT_EQ(Feed(*meter, test::Interleave(Pcm(480), loud), 1, 4), Levels{0});
  EXPECT_EQ(Feed(*meter, test::Interleave(loud, Pcm(480)), 1, 4), Levels{19});
  EXPECT_EQ(Feed(*meter, loud, 1, 0), Levels{});
  EXPECT_EQ(Feed(*meter, loud, 1, 1), Levels{35});
}

}  // namespace
}  // namespace varadid
