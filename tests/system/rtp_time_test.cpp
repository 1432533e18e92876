#include "system/rtp_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/rtp_clock_reference.h"
#include "support/signals.h"

namespace vozerididozirar {
namespace {

TEST(RtpClockEstimator, KnowsMoreWithEachUpdateAndForgetsAfterAGap) {
  RtpClockEstimator estimator(0);
  EXPECT_EQ(estimator.LocalTimeOf(1000), -1);
  estimator.Update(0, 1000);
  EXPECT_EQ(estimator.LocalTimeOf(2800), 20);
  estimator.Update(10, 1900);
  estimator.Update(500, 1450);  // Reordered.
  EXPECT_EQ(estimator.LocalTimeOf(2800), 20);
  estimator.Update(10'501, 7);
  EXPECT_EQ(estimator.LocalTimeOf(907), 10'511);
}

TEST(RtpClockEstimator, FollowsADriftingSenderAcrossAWrapAndADelayChange) {
  const auto timestamp_at = [](int64_t time_ms) { return static_cast<uint32_t>(0xFFF00000 + time_ms * 9009 / 100); };
  RtpClockEstimator estimator(0);
  int64_t sent_ms = 0;
  for (int64_t delay_ms : {50, 1050}) {
    for (int i = 0; i < 1500; ++i, sent_ms += 20) {
      estimator.Update(sent_ms + delay_ms + i % 5 - 2, timestamp_at(sent_ms));
    }
    // Until the detector fires, the late packets bend the slope a little.
    EXPECT_NEAR(estimator.LocalTimeOf(timestamp_at(sent_ms)), sent_ms + delay_ms, delay_ms == 50 ? 1 : 100);
  }
}

TEST(RtpClockEstimator, FollowsItsArithmeticToTheBit) {
  // A sender whose clock runs 0.1 % fast, across a wrap, with jitter, stale and repeated packets, a delay that jumps by
  // a second and back, and silences just short of and just long enough to start over. Lookups also come before the
  // first update.
  RtpClockEstimator estimator(-40);
  test::reference::RtpClock expected(-40);
  std::vector<int64_t> times, expected_times;
  const auto look_up = [&](uint32_t timestamp) {
    times.push_back(estimator.LocalTimeOf(timestamp));
    expected_times.push_back(expected.LocalTimeOf(timestamp));
  };
  look_up(0xFFFFF000);
  test::Random random(7);
  int64_t sent_ms = 0;
  uint32_t previous_timestamp = 0;
  int64_t previous_arrival_ms = 0;
  for (int i = 0; i < 4000; ++i, sent_ms += 20) {
    if (i == 2500) sent_ms += 15'000;
    const int64_t delay_ms = i >= 1000 && i < 1800 ? 1100 : 60;
    const auto timestamp = static_cast<uint32_t>(0xFFF80000u + static_cast<uint32_t>(sent_ms * 9009 / 100));
    const int64_t arrival_ms = i == 3000 ? previous_arrival_ms + 10'000 : sent_ms + delay_ms + random.Between(0, 30);
    if (i == 3000) sent_ms = arrival_ms - delay_ms;
    previous_arrival_ms = arrival_ms;
    // Stale packets also come second after a start, while the estimator still counts in nominal ticks.
    const bool stale = i % 97 == 13 || i == 1 || i == 2501;
    const uint32_t sent = stale ? previous_timestamp - 1800 : i % 89 == 5 ? previous_timestamp : timestamp;
    estimator.Update(arrival_ms, sent);
    expected.Update(arrival_ms, sent);
    previous_timestamp = timestamp;
    look_up(timestamp + static_cast<uint32_t>(random.Between(-20'000, 20'000)));
    // A minute ahead, where a small error in the slope shows.
    look_up(timestamp + 5'400'000);
    look_up(timestamp);
  }
  EXPECT_EQ(times, expected_times);
  // What the line is for: the last packet's arrival, less its jitter.
  EXPECT_NEAR(times.back(), sent_ms - 20 + 60 + 15, 15);
}

TEST(RtpNtp, TellsAWrapFromAStepBack) {
  for (auto [new_timestamp, old_timestamp, wraps] : {std::tuple{0u, 0xFFFFFFFFu, 1},
                                                     {0xFFFFFFFFu, 0u, -1},
                                                     {5u, 5u, 0},
                                                     {0x80000000u, 0u, 0},
                                                     {0x7FFFFFFFu, 0u, 0},
                                                     {0u, 0x80000001u, 1}}) {
    EXPECT_EQ(RtpNtp_CompareWrap(new_timestamp, old_timestamp), wraps) << new_timestamp << " after " << old_timestamp;
  }
}

TEST(RtpNtp, KeepsTheTwoNewestReports) {
  RtcpReportList reports;
  bool is_new = true;
  EXPECT_FALSE(RtpNtp_UpdateReports(0, 0, 5, reports, is_new));
  EXPECT_FALSE(is_new);
  for (auto [seconds, fraction, expected] : {std::tuple{0u, 1u, true},
                                             {1u, 0u, true},
                                             {1u, 0u, false},
                                             {1u, 1u, true},
                                             {1u, 1u, false},
                                             {2u, 0u, true},
                                             {3u, 0u, true}}) {
    EXPECT_TRUE(RtpNtp_UpdateReports(seconds, fraction, 5, reports, is_new)) << seconds << "." << fraction;
    EXPECT_EQ(is_new, expected) << seconds << "." << fraction;
  }
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back().ntp_seconds, 2u);
}

TEST(RtpNtp, MapsATimestampOnlyWhenTheReportsGiveALine) {
  constexpr uint32_t kBeforeWrap = 0u - 45'000;
  const struct {
    RtcpReportList reports;
    uint32_t timestamp;
    int64_t ntp_ms;  // -1 for a refusal.
  } cases[] = {
      {{{11, 0, 90'000}, {10, 0, 0}}, 135'000, 11'500},
      {{{11, 0, 45'000}, {10, 0, kBeforeWrap}}, 0, 10'500},
      {{{11, 0, 90'000}}, 0, -1},
      {{{10, 0, 90'000}, {10, 0, 0}}, 0, -1},
      {{{11, 0, 7}, {10, 0, 7}}, 7, -1},
      {{{11, 0, kBeforeWrap}, {10, 0, 0}}, 0, -1},
      {{{11, 0, 90'000}, {10, 0, 0}}, kBeforeWrap, -1},
      {{{2, 0, 990'000}, {1, 0, 900'000}}, 0, -1},
      // Only the timestamp looked up has wrapped.
      {{{11, 0, 0xFFF15F90}, {10, 0, 0xFFF00000}}, 0x10000, 22'379},
      // Half a millisecond before the line's zero still rounds to it; a whole one is refused.
      {{{11, 0, 102'000}, {10, 0, 100'000}}, 79'999, 0},
      {{{11, 0, 102'000}, {10, 0, 100'000}}, 79'998, -1},
  };
  for (const auto& [reports, timestamp, expected_ms] : cases) {
    int64_t ntp_ms = -1;
    EXPECT_EQ(RtpNtp_ToLocalMs(timestamp, reports, ntp_ms), expected_ms >= 0);
    EXPECT_EQ(ntp_ms, expected_ms);
  }
}

}  // namespace
}  // namespace vozerididozirar
