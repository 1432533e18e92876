#include "signal/delay_estimator.h"

#include <gtest/gtest.h>

#include <array>

#include "signal/delay_matcher.h"
#include "support/signals.h"

namespace vozerididozirar {
namespace {

constexpr int kBins = 65;
constexpr int kHistory = 100;

/// A far end of random spectra, and a near end that hears them later, weaker and with noise.
class EchoPath {
 public:
  explicit EchoPath(bool robust = false, bool fixed_point = false, int lookahead = 0)
      : far_end_(DelayEstimator_CreateFar(kBins, kHistory)),
        estimator_(DelayEstimator_Create(far_end_.get(), lookahead)),
        fixed_point_(fixed_point) {
    EXPECT_EQ(DelayEstimator_InitFar(far_end()), 0);
    EXPECT_EQ(DelayEstimator_Init(estimator()), 0);
    EXPECT_EQ(DelayEstimator_EnableRobustValidation(estimator(), robust), 0);
  }

  DelayEstimatorFarInstance* far_end() const { return far_end_.get(); }
  DelayEstimatorInstance* estimator() const { return estimator_.get(); }

  /// The last estimate.
  int Run(int blocks, int delay, float gain = 1) {
    int estimate = 0;
    for (; blocks > 0; --blocks, ++now_) {
      const auto far_spectrum = Spectrum(now_, gain, 0);
      const auto near_spectrum = Spectrum(now_ - delay, gain / 4, gain * 100);
      if (fixed_point_) {
        DelayEstimator_AddFarSpectrumFix(far_end(), ToWords(far_spectrum).data(), kBins, 0);
        estimate = DelayEstimator_ProcessFix(estimator(), ToWords(near_spectrum).data(), kBins, 3);
      } else {
        DelayEstimator_AddFarSpectrumFloat(far_end(), far_spectrum.data(), kBins);
        estimate = DelayEstimator_ProcessFloat(estimator(), near_spectrum.data(), kBins);
      }
    }
    return estimate;
  }

 private:
  std::array<float, kBins> Spectrum(int block, float gain, float noise) {
    test::Random source(static_cast<uint64_t>(block + 1000) * 0x2545F4914F6CDD1D);
    std::array<float, kBins> spectrum;
    for (float& bin : spectrum) bin = static_cast<float>(gain * 4000 * source.Uniform() + noise * noise_.Uniform());
    return spectrum;
  }

  static std::vector<uint16_t> ToWords(const std::array<float, kBins>& bins) { return {bins.begin(), bins.end()}; }

  ScopedDelayEstimatorFar far_end_;
  ScopedDelayEstimator estimator_;
  bool fixed_point_;
  int now_ = 0;
  test::Random noise_;
};

TEST(DelayEstimator, FindsEveryDelayWithin300Blocks) {
  for (int delay = 0; delay <= 90; ++delay) {
    for (const bool fixed_point : {false, true}) {
      EchoPath path(/*robust=*/delay % 2 == 1, fixed_point);
      EXPECT_EQ(path.Run(10, delay), kDelayEstimatorNoEstimate);
      EXPECT_EQ(path.Run(290, delay), delay) << fixed_point;
    }
  }
}

TEST(DelayEstimator, HoldsItsEstimateThroughSilenceAndFollowsAChange) {
  for (const bool robust : {false, true}) {
    EchoPath path(robust);
    EXPECT_EQ(DelayEstimator_LastDelayQuality(path.estimator()), 0);
    EXPECT_EQ(path.Run(1000, 40), 40);
    EXPECT_GT(DelayEstimator_LastDelayQuality(path.estimator()), 0);
    EXPECT_EQ(path.Run(1000, 0, /*gain=*/0), 40);
    EXPECT_EQ(path.Run(2000, 10), 10);
    DelayEstimator_Init(path.estimator());
    EXPECT_EQ(DelayEstimator_LastDelay(path.estimator()), kDelayEstimatorNoEstimate);
  }
}

TEST(DelayEstimator, RobustValidationRidesOutABriefChange) {
  for (const bool robust : {false, true}) {
    EchoPath path(robust);
    path.Run(4000, 20);
    EXPECT_EQ(path.Run(1100, 24), robust ? 20 : 24);
  }
}

TEST(DelayEstimator, LookaheadFindsAnEarlyEchoAndStaysInRange) {
  EchoPath path(false, false, 15);
  EXPECT_EQ(path.Run(300, -5), 10);
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), 16), -1);
  EXPECT_EQ(DelayEstimator_SoftReset(path.estimator(), 20), 15);
  EXPECT_EQ(DelayEstimator_SoftReset(path.estimator(), -4), -4);
  EXPECT_EQ(DelayEstimator_SoftReset(path.estimator(), INT32_MIN), -11);
  EXPECT_EQ(DelayEstimator_GetLookahead(path.estimator()), 15);
}

TEST(DelaySpectrumHistory, AgeingShiftsInSilenceAndBeyondTheEndClearsAll) {
  using Spectra = std::array<uint32_t, 3>;
  const std::pair<int, Spectra> kCases[] = {{0, {3, 2, 1}}, {1, {0, 3, 2}}, {-2, {1, 0, 0}}, {4, {}}, {INT32_MIN, {}}};
  for (const auto& [blocks, expected] : kCases) {
    DelaySpectrumHistory history;
    history.Resize(3);
    for (const uint32_t spectrum : {1, 2, 3}) history.Add(spectrum);
    history.Age(blocks);
    EXPECT_EQ((Spectra{history[0].spectrum, history[1].spectrum, history[2].spectrum}), expected) << blocks;
  }
}

TEST(DelayEstimator, ResizingKeepsOnlyAnEstimateThatStillFits) {
  for (const bool robust : {false, true}) {
    EchoPath path(robust);
    const ScopedDelayEstimator other(DelayEstimator_Create(path.far_end(), 0));
    ASSERT_EQ(path.Run(400, 60), 60);
    EXPECT_EQ(DelayEstimator_SetHistorySize(path.estimator(), 200), 200);
    EXPECT_EQ(path.Run(50, 60), 60);
    EXPECT_EQ(DelayEstimator_SetHistorySize(path.estimator(), 30), 30);
    EXPECT_EQ(DelayEstimator_LastDelay(path.estimator()), kDelayEstimatorNoEstimate);
    EXPECT_EQ(DelayEstimator_LastDelayQuality(path.estimator()), 0);
    EXPECT_EQ(path.Run(400, 7), 7);

    const std::array<float, kBins> spectrum{};
    EXPECT_EQ(DelayEstimator_GetHistorySize(other.get()), -1);
    EXPECT_EQ(DelayEstimator_ProcessFloat(other.get(), spectrum.data(), kBins), -1);
  }
}

TEST(DelayEstimator, RefusesBadArguments) {
  const EchoPath path;
  const std::array<uint16_t, kBins> spectrum{};
  EXPECT_EQ(DelayEstimator_CreateFar(43, 10), nullptr);
  EXPECT_EQ(DelayEstimator_CreateFar(44, 1), nullptr);
  EXPECT_EQ(DelayEstimator_Create(nullptr, 0), nullptr);
  EXPECT_EQ(DelayEstimator_Create(path.far_end(), -1), nullptr);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFix(path.far_end(), spectrum.data(), kBins, 16), -1);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFloat(path.far_end(), nullptr, kBins), -1);
  EXPECT_EQ(DelayEstimator_ProcessFix(path.estimator(), spectrum.data(), kBins - 1, 0), -1);
  EXPECT_EQ(DelayEstimator_ProcessFix(nullptr, spectrum.data(), kBins, 0), -1);
  EXPECT_EQ(DelayEstimator_EnableRobustValidation(path.estimator(), 2), -1);
  EXPECT_EQ(DelayEstimator_SetAllowedOffset(path.estimator(), -1), -1);
  EXPECT_EQ(DelayEstimator_SetHistorySize(path.estimator(), 1), -1);
}

}  // namespace
}  // namespace vozerididozirar
