#include "diagnostics/spectrum_delay_estimator.h"

#include <gtest/gtest.h>

#include <bit>

#include "support/signals.h"

namespace varadid {
namespace {

constexpr int kMarginMs = 16;
constexpr int kBlock = 160;

/// Plays noise into a room with this delay, and gives the estimate afterwards.
int Listen(SpectrumDelayEstimator& estimator, int delay_ms, double seconds) {
  const test::Pcm far_end = test::WhiteNoise(16000, seconds);
  const test::Pcm near_end = test::Scale(test::Delay(far_end, 16 * delay_ms), 0.3);
  for (size_t start = 0; start < far_end.size(); start += kBlock) {
    estimator.AddFarSamples(&far_end[start], kBlock);
    estimator.AddNearSamples(&near_end[start], kBlock);
  }
  return estimator.DelayMs();
}

TEST(SpectrumDelay, FindsTheDelayLessItsMargin) {
  for (const int delay_ms : {12, 60, 200, 780}) {
    SpectrumDelayEstimator estimator(16000, 0);
    EXPECT_EQ(Listen(estimator, delay_ms, 4), std::max(delay_ms - kMarginMs, 0)) << delay_ms;
  }
}

TEST(SpectrumDelay, FollowsOnlyAChangeOfMoreThanEightMs) {
  SpectrumDelayEstimator estimator(16000, 0);
  EXPECT_EQ(Listen(estimator, 60, 4), 60 - kMarginMs);
  // Robust validation takes its time over a small rise.
  EXPECT_EQ(Listen(estimator, 68, 20), 60 - kMarginMs);
  estimator.Reset();
  EXPECT_EQ(estimator.DelayMs(), 0);
  EXPECT_EQ(Listen(estimator, 68, 1), 68 - kMarginMs);
  EXPECT_EQ(Listen(estimator, 80, 20), 80 - kMarginMs);
}

TEST(SpectrumDelay, HoldsANewDelayBackUntilItIsSureOfIt) {
  SpectrumDelayEstimator estimator(16000, 0);
  EXPECT_EQ(Listen(estimator, 60, 4), 60 - kMarginMs);
  // A rise of 40 ms lies beyond the 32 ms that validation holds to the old delay's full count, so it needs nine
  // tenths of that count: here seven seconds of it.
  EXPECT_EQ(Listen(estimator, 100, 6), 60 - kMarginMs);
  EXPECT_EQ(Listen(estimator, 100, 1), 100 - kMarginMs);
}

TEST(SpectrumDelay, TakesWordsAsFloats) {
  const test::Pcm noise = test::WhiteNoise(16000, 3);
  std::vector<uint32_t> words(16 * 100);
  for (const int16_t sample : noise) words.push_back(std::bit_cast<uint32_t>(static_cast<float>(sample)));
  SpectrumDelayEstimator estimator(16000, 0);
  estimator.AddFarWords(&words[16 * 100], static_cast<int>(noise.size()));
  estimator.AddNearWords(words.data(), static_cast<int>(words.size()));
  EXPECT_EQ(estimator.DelayMs(), 100 - kMarginMs);
}

TEST(SpectrumDelay, KeepsItsEstimateThroughSilenceAndAnEarlyCopy) {
  SpectrumDelayEstimator estimator(16000, 0);
  EXPECT_EQ(Listen(estimator, 100, 3), 100 - kMarginMs);
  const int16_t sample = 0;
  estimator.AddFarSamples(&sample, -1);
  estimator.AddNearSamples(&sample, -1);
  const uint32_t word = 0;
  estimator.AddNearWords(&word, -1);
  const test::Pcm silence = test::Silence(16000, 3);
  for (size_t start = 0; start < silence.size(); start += kBlock) {
    estimator.AddFarSamples(&silence[start], kBlock);
    estimator.AddNearSamples(&silence[start], kBlock);
  }
  EXPECT_EQ(estimator.DelayMs(), 100 - kMarginMs);

  // No delay at all, and the near end ahead of the far end.
  Listen(estimator, 0, 3);
  EXPECT_EQ(estimator.DelayMs(), 100 - kMarginMs);
  const test::Pcm noise = test::WhiteNoise(16000, 3);
  const test::Pcm late = test::Delay(noise, 16 * 200);
  for (size_t start = 0; start < noise.size(); start += kBlock) {
    estimator.AddFarSamples(&late[start], kBlock);
    estimator.AddNearSamples(&noise[start], kBlock);
  }
  EXPECT_EQ(estimator.DelayMs(), 100 - kMarginMs);
}

TEST(SpectrumDelay, HasNoEstimateAtOtherRatesOrInTheFirstSecond) {
  for (auto [rate_hz, seconds] : {std::pair{8000, 3.0}, {32000, 3.0}, {16000, 0.99}}) {
    SpectrumDelayEstimator estimator(rate_hz, 0);
    EXPECT_EQ(Listen(estimator, 100, seconds), 0) << rate_hz;
  }
}

}  // namespace
}  // namespace varadid
