#include "system/rtp_time.h"

#include <gtest/gtest.h>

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

TEST(RtpNtp, KeepsTheTwoNewestReports) {
  RtcpReportList reports;
  bool is_new = true;
  EXPECT_FALSE(RtpNtp_UpdateReports(0, 0, 5, reports, is_new));
  for (auto [seconds, expected] : {std::pair{1, true}, {1, false}, {2, true}, {3, true}}) {
    EXPECT_TRUE(RtpNtp_UpdateReports(seconds, 0, 5, reports, is_new));
    EXPECT_EQ(is_new, expected);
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
  };
  for (const auto& [reports, timestamp, expected_ms] : cases) {
    int64_t ntp_ms = -1;
    EXPECT_EQ(RtpNtp_ToLocalMs(timestamp, reports, ntp_ms), expected_ms >= 0);
    EXPECT_EQ(ntp_ms, expected_ms);
  }
}

}  // namespace
}  // namespace vozerididozirar
