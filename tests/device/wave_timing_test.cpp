// The Wave device's timing rules, held to plain transcriptions of them over long runs of made-up passes.
#include "device/wave/wave_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "support/signals.h"
#include "support/wave_timing_reference.h"

namespace test {
namespace {

using vozerididozirar::DeviceTrace;

/// Queue lengths that a pass may meet: the edges of each rule, and anything in between.
int32_t RemainingMs(Random& random, const reference::PlayoutThreshold& model, std::optional<int32_t> fixed_ms,
                    bool calm) {
  // A fixed threshold takes the place of the adaptive one, so that the edges below lie round the
  // value that decides the pass. The minimum comes from the model in both cases.
  const int32_t threshold_ms = fixed_ms.value_or(model.play_buf_delay_ms);
  const int32_t minimum_ms = model.min_play_buf_delay_ms;
  // A calm pass stays within 12 ms of the threshold but does not start below the minimum: a
  // threshold of 70 with a minimum of 64 gives 64 to 82, not 58 to 82.
  if (calm) return random.Between(std::max(minimum_ms, threshold_ms - 12), threshold_ms + 12);
  // Zero fills two of the eleven slots, so an empty queue comes up more often than any single
  // edge. The last slot draws a number on every call, even when another slot is then chosen.
  const int32_t edges[] = {0,
                           0,
                           1,
                           minimum_ms - 1,
                           minimum_ms,
                           threshold_ms - 10,
                           threshold_ms - 9,
                           threshold_ms + 8,
                           threshold_ms + 9,
                           threshold_ms + 10,
                           random.Between(0, 200)};
  // Edges taken below a small minimum or threshold can be negative, such as -1 for a minimum of 0,
  // and a queue cannot be shorter than empty.
  return std::max(edges[random.Between(0, std::size(edges) - 1)], 0);
}

TEST(WaveTiming, ThePlayoutThresholdFollowsItsRulesPassByPass) {
  for (const std::optional<int32_t> fixed_ms : {std::optional<int32_t>(), std::optional<int32_t>(40)}) {
    for (const bool slow_position : {false, true}) {
      SCOPED_TRACE(testing::Message() << (fixed_ms ? "fixed" : "adaptive") << (slow_position ? ", pinned" : ""));
      // Fixed seeds make a failure repeat at the same pass. The pinned run shares its seed with
      // the unpinned one, so the two meet the same queues until the first pin at pass 5000.
      Random random(fixed_ms ? 7 : 3);
      reference::PlayoutThreshold model;
      vozerididozirar::PlayoutThreshold threshold{DeviceTrace()};
      threshold.Reset();
      int rises = 0;
      int falls = 0;
      int32_t highest_ms = 0;
      int32_t highest_minimum_ms = 0;
      for (int pass = 0; pass < 30'000; ++pass) {
        if (slow_position && (pass == 5000 || pass == 9000)) {
          model.OnSlowPosition();
          // The model chooses the new minimum and the threshold is handed that value, so this loop
          // checks what follows from a pin, not how its value is found.
          threshold.PinMinimum(model.min_play_buf_delay_ms);
        }
        // Long calm stretches, so that the threshold also creeps down.
        const bool calm = pass % 6000 > 2500;
        // In each cycle of 6000 passes the first 2501 draw from the edges and the other 3499 are
        // calm. The queue is derived from the model's state, which is why the checks below are
        // fatal: after one difference the later passes would no longer test the same situation.
        const int32_t remaining_ms = RemainingMs(random, model, fixed_ms, calm);
        const int32_t before_ms = model.play_buf_delay_ms;
        const bool takes_block = model.Pass(remaining_ms, fixed_ms);
        ASSERT_EQ(threshold.Update(remaining_ms, fixed_ms), takes_block) << pass;
        ASSERT_EQ(threshold.threshold_ms(), model.play_buf_delay_ms) << pass;
        ASSERT_EQ(threshold.minimum_ms(), model.min_play_buf_delay_ms) << pass;
        ASSERT_EQ(threshold.check_interval_ms(), model.check_interval_ms) << pass;
        rises += model.play_buf_delay_ms > before_ms;
        falls += model.play_buf_delay_ms < before_ms;
        highest_ms = std::max(highest_ms, model.play_buf_delay_ms);
        highest_minimum_ms = std::max(highest_minimum_ms, model.min_play_buf_delay_ms);
      }
      // The run reaches every rule: rises, falls, the cap and the minimum's ceiling, or the pinned minimum.
      EXPECT_GT(rises, 10);
      EXPECT_GT(falls, 50);
      // Equality shows both that the cap is reached and that it is not passed. It is expected of
      // the fixed runs too, so the adaptive threshold has to keep moving while a fixed one is in
      // use.
      EXPECT_EQ(highest_ms, 150);
      EXPECT_GT(highest_minimum_ms, slow_position ? 100 : 64);
    }
  }
}

TEST(WaveTiming, ASlowPlayPositionIsToldByHowItFallsBehindTheClock) {
  // Only the two ends have an answer of their own, checked after the loop. The speeds between them
  // are held to the reference alone.
  for (const double speed : {1.0, 0.99, 0.975, 0.972, 0.97, 0.95, 0.9}) {
    SCOPED_TRACE(speed);
    Random random(11);
    reference::PositionWatch model;
    vozerididozirar::PositionWatch watch;
    uint32_t now_ms = 1000;
    double played_frames = 0;
    int slow = 0;
    for (int pass = 0; pass < 20'000; ++pass) {
      const uint32_t step_ms = random.Between(0, 1999) == 0 ? 45 : random.Between(1, 12);
      now_ms += step_ms;
      // The sum stays fractional, at 48 frames per millisecond. At speed 0.975 a step of 1 ms adds
      // 46.8 frames; cutting each step to 46 would make the device look slower than intended.
      played_frames += 48 * step_ms * speed;
      const int32_t queued_ms = random.Between(0, 999) == 0 ? 15 : random.Between(20, 100);
      const auto played = static_cast<uint32_t>(played_frames);
      const bool told = model.Estimate(played, queued_ms, now_ms);
      ASSERT_EQ(watch.Update(played, queued_ms, now_ms), told) << pass;
      slow += told;
    }
    if (speed == 1.0) {
      EXPECT_EQ(slow, 0);
    }
    if (speed == 0.9) {
      EXPECT_GT(slow, 0);
    }
  }
}

TEST(WaveTiming, TheSpeakersLeadOverTheMicrophoneCountsEachCountersWrap) {
  const struct {
    int bits;
    double played_per_frame;
  } cases[] = {{16, 1.001}, {17, 0.999}, {24, 1.0}, {31, 1.002}, {32, 0.998}};
  for (const auto& [bits, played_per_frame] : cases) {
    SCOPED_TRACE(bits);
    // The period needs 64 bits, since for a 32-bit counter it is one more than a uint32_t can
    // hold.
    const uint64_t period = uint64_t{1} << bits;
    Random random(static_cast<uint64_t>(bits));
    reference::ClockDrift model;
    vozerididozirar::ClockDrift drift;
    // Start near the top of the counters, so that they wrap soon.
    uint64_t recorded = period - 100'000;
    double played = static_cast<double>(period) - 50'000;
    int64_t total = 0;
    for (int call = 0; call < 5000; ++call) {
      const uint32_t step = random.Between(0, 1000);
      recorded += step;
      played += step * played_per_frame;
      // The running position passes the top of a 32-bit counter, so it goes through 64 bits before
      // the remainder is taken. Converting such a double straight to uint32_t would be undefined.
      const auto played_position = static_cast<uint32_t>(static_cast<uint64_t>(played) % period);
      const auto recorded_position = static_cast<uint32_t>(recorded % period);
      const int32_t expected = model.Update(played_position, recorded_position);
      ASSERT_EQ(drift.Update(played_position, recorded_position), expected) << call;
      // Each call returns only the change since the one before, so the lead is their sum. At 1.001
      // and about 2,500,000 recorded frames it comes to some 2,500; one wrap missed would put it
      // off by a whole period.
      total += expected;
    }
    // The reference against the plain sum: the speaker ran ahead by its share of all that was recorded.
    EXPECT_NEAR(static_cast<double>(total), (played_per_frame - 1) * static_cast<double>(recorded + 100'000 - period),
                5);
  }
}

TEST(WaveTiming, ACounterHasWrappedOnlyWhenItFellFarBack) {
  using vozerididozirar::HasWrapped;
  using vozerididozirar::NarrowCounterPeriod;
  // The limit is a fall of 64,000: exactly that much is still a step back, one more is a wrap, and
  // a counter that moved forward has not wrapped.
  EXPECT_FALSE(HasWrapped(100'000, 36'000));
  EXPECT_TRUE(HasWrapped(100'000, 35'999));
  EXPECT_FALSE(HasWrapped(100, 200));
  const std::pair<uint32_t, std::optional<uint32_t>> periods[] = {{1u << 15, std::nullopt},
                                                                  {(1u << 15) + 1, 1u << 16},
                                                                  {70'000, 1u << 17},
                                                                  {0x80000000u, 0x80000000u},
                                                                  {0x80000001u, std::nullopt}};
  // The period is the power of two at or above the last position, so 70,000 gives 131,072. There
  // is none at 32,768, and none above 2^31, where the next power no longer fits in 32 bits.
  for (const auto& [previous, period] : periods) EXPECT_EQ(NarrowCounterPeriod(previous), period) << previous;
}

}  // namespace
}  // namespace test
