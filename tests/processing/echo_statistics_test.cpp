// The echo canceller's bookkeeping: the drift it follows, the levels and losses it reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "processing/echo/delay_monitor.h"
#include "processing/echo/drift.h"
#include "processing/echo/echo_metrics.h"

namespace vozerididozirar {
namespace {

using namespace echo_canceller;

namespace reference {

/// The steady drift in 400 jittery reports: a least-squares line through their running sum, over the believable ones.
std::optional<double> Skew(const std::vector<int32_t>& reports, int device_rate_hz) {
  const auto outer = static_cast<int64_t>(0.04 * device_rate_hz), inner = static_cast<int64_t>(0.0025 * device_rate_hz);
  std::vector<int64_t> inside;
  for (const int32_t report : reports) {
    if (std::abs(int64_t{report}) < outer) inside.push_back(report);
  }
  if (inside.empty()) return std::nullopt;
  double mean = 0, deviation = 0;
  for (const int64_t value : inside) mean += static_cast<double>(value);
  mean /= static_cast<double>(inside.size());
  for (const int64_t value : inside) deviation += std::abs(static_cast<double>(value) - mean);
  deviation /= static_cast<double>(inside.size());
  const auto low = static_cast<int64_t>(mean - 5 * deviation - 1),
             high = static_cast<int64_t>(mean + 5 * deviation + 1);

  double n = 0, running = 0, sum_k = 0, sum_kk = 0, sum_c = 0, sum_kc = 0;
  for (const int32_t report : reports) {
    if (std::abs(int64_t{report}) >= inner && (report <= low || report >= high)) continue;
    running += report;
    ++n;
    sum_k += n;
    sum_kk += n * n;
    sum_c += running;
    sum_kc += n * running;
  }
  if (n == 0) return std::nullopt;
  const double denominator = sum_kk - sum_k / n * sum_k;
  return denominator == 0 ? 0 : (sum_kc - sum_k / n * sum_c) / denominator;
}

}  // namespace reference

/// Feeds the first 400 reports, which give no drift yet, and returns what the next one gives.
std::optional<float> EstimateFrom(SkewEstimator& estimator, const std::vector<int32_t>& reports) {
  for (const int32_t report : reports) EXPECT_EQ(estimator.Add(report), 0.0F);
  return estimator.Add(reports.front());
}

TEST(EchoDrift, FindsTheSteadyDriftInJitteryReportsAndKeepsIt) {
  constexpr int kDeviceRateHz = 48000;  // Never believed from 1920 up, always below 120.
  std::mt19937 random(21);
  const auto jitter = [&](int32_t centre, int32_t spread) {
    return centre + std::uniform_int_distribution<int32_t>(-spread, spread)(random);
  };
  struct Case {
    const char* name;
    std::function<int32_t(int)> report;
  };
  const std::vector<Case> cases = {
      {"small drift, wild glitches", [&](int i) { return i % 37 == 0   ? 1919
                                                         : i % 41 == 0 ? -5000
                                                                       : jitter(12, 3); }},
      {"drift beyond the inner limit", [&](int i) { return i % 29 == 0 ? 1500 : jitter(300, 20); }},
      {"a ramp of reports", [&](int i) { return i / 4 - 40; }},
      {"glitches near the band's edges", [&](int i) { return i % 7 == 0 ? jitter(200, 150) : jitter(180, 5); }},
      {"glitches just past the limits", [&](int i) { return i % 5 == 0 ? (i % 2 ? -120 : 1920) : jitter(-119, 1); }},
  };
  for (const auto& [name, report] : cases) {
    SCOPED_TRACE(name);
    std::vector<int32_t> reports(400);
    for (int i = 0; i < 400; ++i) reports[i] = report(i);
    const std::optional<double> expected = reference::Skew(reports, kDeviceRateHz);
    ASSERT_TRUE(expected);
    SkewEstimator estimator(kDeviceRateHz);
    const std::optional<float> skew = EstimateFrom(estimator, reports);
    ASSERT_TRUE(skew);
    EXPECT_NEAR(*skew, *expected, 1e-4 * std::max(1.0, std::abs(*expected)));
    // Fixed for good: later reports change nothing.
    EXPECT_EQ(estimator.Add(1000), skew);
    EXPECT_EQ(estimator.Add(-1000), skew);
  }
  // A steady drift is found exactly.
  SkewEstimator steady(kDeviceRateHz);
  EXPECT_NEAR(EstimateFrom(steady, std::vector<int32_t>(400, 12)).value_or(-1), 12, 1e-4);
}

TEST(EchoDrift, BelievesNoReportBeyondTheOuterLimitAndThenStaysAtZero) {
  std::vector<int32_t> reports(400);
  for (int i = 0; i < 400; ++i) reports[i] = i % 2 ? 320 : -320;  // 0.04 of an 8 kHz device.
  SkewEstimator estimator(8000);
  EXPECT_EQ(EstimateFrom(estimator, reports), std::nullopt);
  EXPECT_EQ(estimator.Add(5), 0.0F);
  // One step inside the limit they count.
  for (int32_t& report : reports) report = report > 0 ? 319 : -319;
  SkewEstimator near_limit(8000);
  EXPECT_TRUE(EstimateFrom(near_limit, reports));
  // A single believable report is enough for an estimate, if not for a drift.
  reports.assign(400, 320);
  reports[200] = 7;
  SkewEstimator single(8000);
  EXPECT_EQ(EstimateFrom(single, reports), reference::Skew(reports, 8000));
}

TEST(EchoDrift, StretchesTheRenderSignalByLinearInterpolationOneSampleLate) {
  // A ramp is interpolated exactly; the one-sample lag makes output m land on the ramp's value (1 + skew) * m.
  for (const float skew : {0.0F, 0.25F, -0.2F, 1.0F, -0.5F, 0.0125F}) {
    SCOPED_TRACE(skew);
    DriftResampler resampler;
    int64_t produced = 0, consumed = 0;
    for (int call = 0; call < 50; ++call) {
      std::vector<float> input(call % 3 ? 160 : 80);
      for (float& sample : input) sample = static_cast<float>(++consumed);
      for (const float sample : resampler.Resample(input, skew)) {
        ASSERT_NEAR(sample, static_cast<double>(1 + skew) * static_cast<double>(produced++),
                    1e-3 * (1 + consumed / 1000.0));
      }
    }
    // Every output whose time has come was made, no more.
    EXPECT_NEAR(static_cast<double>(produced), consumed / static_cast<double>(1 + skew), 1);
  }
}

TEST(EchoMetrics, ReportsTheLastValueAndItsStatisticsWeightingTheBetterPeriods) {
  EchoMetricTracker tracker;
  const MetricStats empty = tracker.Read();
  EXPECT_EQ(empty.instant, -100);
  EXPECT_EQ(empty.average, -100);
  EXPECT_EQ(empty.maximum, -100);
  EXPECT_EQ(empty.minimum, -100);

  // A hair above whole decibels, so that truncation gives the whole number.
  const auto ratio = [](double db) { return static_cast<float>(std::pow(10.0, db / 10) * 1.01); };
  for (const double db : {10.0, 30.0, 10.0, 40.0}) tracker.Add(ratio(db + 2), ratio(db));
  // Averages 10, 20, 16.7, 22.5; above them 30 and 40, a mean of 35.
  const double above = 35 + 10 * std::log10(1.01), all = 22.5 + 10 * std::log10(1.01);
  MetricStats stats = tracker.Read();
  EXPECT_EQ(stats.instant, 42);
  EXPECT_EQ(stats.average, static_cast<int>(0.7 * above + 0.3 * all));
  EXPECT_EQ(stats.maximum, 40);
  EXPECT_EQ(stats.minimum, 10);

  // A ratio that has no logarithm is left out; the value shown stays.
  tracker.Add(-1, -1);
  tracker.Add(NAN, ratio(0));
  stats = tracker.Read();
  EXPECT_EQ(stats.instant, 42);
  EXPECT_EQ(stats.minimum, 0);
  EXPECT_EQ(stats.average, static_cast<int>(0.7 * above + 0.3 * (4 * all + 10 * std::log10(1.01)) / 5));

  // One value alone has nothing above its average.
  EchoMetricTracker single;
  single.Add(ratio(20), ratio(20));
  EXPECT_EQ(single.Read().average, -100);
  EXPECT_EQ(single.Read().maximum, 20);
}

Spectrum Flat(float re, float im) {
  Spectrum spectrum;
  spectrum.re.fill(re);
  spectrum.im.fill(im);
  spectrum.im[0] = spectrum.im[kLastBin] = 0;
  return spectrum;
}

/// A block's energy as the tracker counts it: the end bins half, the rest whole, over the transform's length.
double EnergyOf(const Spectrum& spectrum) {
  double energy = (double{spectrum.re[0]} * spectrum.re[0] + double{spectrum.re[kLastBin]} * spectrum.re[kLastBin]) / 2;
  for (int bin = 1; bin < kLastBin; ++bin) energy += spectrum.power(bin);
  return energy / 128;
}

TEST(EchoMetrics, TracksALevelByFramesOfFiveBlocksAndPeriodsOfFiftyOneFrames) {
  Spectrum loud = Flat(300, -200);
  loud.re[0] = 1000;
  loud.re[kLastBin] = -50;
  const Spectrum quiet = Flat(3, 4), silent{};
  const double loud_level = 5 * EnergyOf(loud) / 256, quiet_level = 5 * EnergyOf(quiet) / 256;

  EchoLevelTracker tracker;
  EXPECT_TRUE(tracker.in_first_frame());
  int blocks = 0;
  const auto feed = [&](const Spectrum& spectrum, int count) {
    for (int i = 0; i < count; ++i, ++blocks) {
      tracker.EchoCanceller_UpdateLevel(spectrum);
      EXPECT_EQ(tracker.at_frame_start(), (blocks + 1) % 5 == 0) << blocks;
      EXPECT_EQ(tracker.in_first_frame(), (blocks + 1) % 255 < 5) << blocks;
    }
  };
  feed(quiet, 5);
  EXPECT_NEAR(tracker.minimum(), quiet_level, 1e-6 * quiet_level);
  EXPECT_EQ(tracker.average(), 0);
  // Each louder frame lets the floor creep up by a thousandth; a silent one leaves it.
  feed(loud, 5 * 40);
  feed(silent, 5 * 9);
  EXPECT_EQ(tracker.average(), 0);
  EXPECT_NEAR(tracker.minimum(), quiet_level * std::pow(1.001, 40), 1e-5 * quiet_level);
  feed(loud, 5);
  EXPECT_NEAR(tracker.average(), (quiet_level + 41 * loud_level) / 50, 1e-5 * loud_level);
  EXPECT_NEAR(tracker.active(), tracker.average() - 0.99995 * tracker.minimum(), 1e-5 * loud_level);
  // The next period starts afresh.
  feed(quiet, 255);
  EXPECT_NEAR(tracker.average(), 51 * quiet_level / 50, 1e-5 * quiet_level);
  EXPECT_NEAR(tracker.minimum(), quiet_level, 1e-5 * quiet_level);
}

TEST(EchoMetrics, MeasuresEachStageAtTheEndOfAPeriodWithEchoAndAnActiveFarEnd) {
  // Every signal starts quiet, so that its floor lies far below its average.
  const Spectrum far_loud = Flat(800, 600), far_louder = Flat(1600, 1200), near = Flat(160, 120), linear = Flat(16, 12),
                 suppressed = Flat(1, 0.5F);
  const Spectrum suppressed_more = Flat(0.5F, 0.25F);
  const auto quieter = [](const Spectrum& loud) { return Flat(loud.re[1] / 100, loud.im[1] / 100); };
  const auto db = [](double ratio) { return 10 * std::log10(ratio); };
  // A figure is reported truncated to whole decibels.
  const auto expect_truncated = [](int32_t reported, double db_value) {
    EXPECT_LE(reported, db_value + 1e-3);
    EXPECT_GT(reported, db_value - 1 - 1e-3);
  };
  struct Case {
    const char* name;
    int echo_blocks;  // The last ones of each period.
    bool measured;
  };
  for (const auto& [name, echo_blocks, measured] :
       {Case{"echo throughout", 255, true}, Case{"echo in 101 blocks", 101, true}, Case{"echo in 100", 100, false}}) {
    SCOPED_TRACE(name);
    EchoMetrics metrics;
    EchoLevelTracker far_level, near_level, linear_level, suppressed_level;
    std::vector<double> losses;
    for (int block = 0; block < 2 * 255; ++block) {
      const bool start = block < 5;
      const Spectrum spectra[] = {start         ? quieter(far_loud)
                                  : block < 255 ? far_loud
                                                : far_louder,
                                  start ? quieter(near) : near, start ? quieter(linear) : linear,
                                  start         ? quieter(suppressed)
                                  : block < 255 ? suppressed
                                                : suppressed_more};
      far_level.EchoCanceller_UpdateLevel(spectra[0]);
      near_level.EchoCanceller_UpdateLevel(spectra[1]);
      linear_level.EchoCanceller_UpdateLevel(spectra[2]);
      suppressed_level.EchoCanceller_UpdateLevel(spectra[3]);
      metrics.EchoCanceller_UpdateMetrics({spectra[0], spectra[1], spectra[2], spectra[3]},
                                          block % 255 >= 255 - echo_blocks);
      if (block % 255 != 254) continue;
      const EchoQualityMetrics read = metrics.Read();
      if (!measured) {
        EXPECT_EQ(read.echo_return_loss.instant, -100);
        EXPECT_EQ(read.echo_return_loss_enhancement.maximum, -100);
        EXPECT_EQ(read.residual_echo_return_loss.average, -100);
        continue;
      }
      const double echo = near_level.active();
      losses.push_back(db(far_level.average() / near_level.average()));
      expect_truncated(read.echo_return_loss.instant, losses.back());
      expect_truncated(read.non_linear_input_loss.instant, db(echo / (2 * linear_level.active())));
      expect_truncated(read.non_linear_input_loss.minimum, db(near_level.average() / (2 * linear_level.average())));
      expect_truncated(read.echo_return_loss_enhancement.instant, db(echo / (2 * suppressed_level.active())));
    }
    if (!measured) continue;
    // The second period's far end is louder and its output quieter: each lies above the average, so it weighs more.
    ASSERT_EQ(losses.size(), 2U);
    ASSERT_GT(losses[1], losses[0] + 1);
    const EchoQualityMetrics read = metrics.Read();
    expect_truncated(read.echo_return_loss.minimum, losses[0]);
    expect_truncated(read.echo_return_loss.maximum, losses[1]);
    expect_truncated(read.echo_return_loss.average, 0.7 * losses[1] + 0.3 * (losses[0] + losses[1]) / 2);
    EXPECT_EQ(read.residual_echo_return_loss.minimum,
              read.echo_return_loss.average + read.echo_return_loss_enhancement.average);
    EXPECT_GT(read.echo_return_loss_enhancement.average, 0);
  }
}

TEST(EchoMetrics, GivesNoResidualLossWhileTheReturnLossHasNoAverage) {
  // The far end falls in the second period, so no loss lies above the average; the enhancement rises.
  const Spectrum far_loud = Flat(800, 600), far_falling = Flat(400, 300), near = Flat(160, 120);
  const Spectrum suppressed = Flat(1, 0.5F), suppressed_more = Flat(0.5F, 0.25F);
  const auto quieter = [](const Spectrum& loud) { return Flat(loud.re[1] / 100, loud.im[1] / 100); };
  EchoMetrics metrics;
  for (int block = 0; block < 2 * 255; ++block) {
    const bool start = block < 5, second = block >= 255;
    const Spectrum far_end = start ? quieter(far_loud) : second ? far_falling : far_loud;
    const Spectrum near_end = start ? quieter(near) : near;
    const Spectrum output = start ? quieter(suppressed) : second ? suppressed_more : suppressed;
    metrics.EchoCanceller_UpdateMetrics({far_end, near_end, near_end, output}, true);
  }
  const EchoQualityMetrics read = metrics.Read();
  ASSERT_EQ(read.echo_return_loss.average, -100);
  ASSERT_GT(read.echo_return_loss.maximum, read.echo_return_loss.minimum);
  ASSERT_GT(read.echo_return_loss_enhancement.average, 0);
  EXPECT_EQ(read.residual_echo_return_loss.average, -100);
  EXPECT_EQ(read.residual_echo_return_loss.instant, -100);
}

TEST(EchoMetrics, MeasuresOnlyAFarEndThatStandsClearOfItsFloorAndAsksLessOfANoisyOne) {
  struct Case {
    double floor;  // The far end's lowest frame level at the period's end, after its creep.
    double ratio;  // Of its average to that floor.
    bool measured;
  };
  for (const auto& [floor, ratio, measured] :
       {Case{1000, 39.8, false}, Case{1000, 40.2, true}, Case{290000, 20, false}, Case{310000, 20, true},
        Case{310000, 7.9, false}, Case{310000, 8.1, true}}) {
    SCOPED_TRACE(testing::Message() << floor << " " << ratio);
    // A flat spectrum of amplitude a gives frames of level 5 a^2 / 512; one quiet frame, then fifty loud ones.
    const double creep = std::pow(1.001, 50), quiet_level = floor / creep;
    const double loud_level = quiet_level * (50 * ratio * creep - 1) / 50;
    const auto amplitude = [](double level) { return static_cast<float>(std::sqrt(512 * level / 5)); };
    const Spectrum far_quiet = Flat(amplitude(quiet_level), 0), far_loud = Flat(amplitude(loud_level), 0);
    const Spectrum near_quiet = Flat(1, 1), near = Flat(100, 100);

    EchoMetrics metrics;
    EchoLevelTracker far_level;
    for (int block = 0; block < 255; ++block) {
      const Spectrum& far_end = block < 5 ? far_quiet : far_loud;
      const Spectrum& near_end = block < 5 ? near_quiet : near;
      far_level.EchoCanceller_UpdateLevel(far_end);
      metrics.EchoCanceller_UpdateMetrics({far_end, near_end, near_end, near_end}, true);
    }
    // The fixture is where it was meant to be.
    ASSERT_NEAR(far_level.minimum(), floor, 1e-4 * floor);
    ASSERT_NEAR(far_level.average() / far_level.minimum(), ratio, 1e-3);
    EXPECT_EQ(metrics.Read().echo_return_loss.instant != -100, measured);
  }
}

TEST(EchoDelayStatistics, LogWhereAKnownEchoLiesAgainstTheFilter) {
  // Echo lag in blocks: before the far block (negative, as far ahead as the estimator looks), inside the filter, and
  // past its end.
  // One monitor throughout: each start forgets what came before.
  DelayMonitor monitor;
  ASSERT_TRUE(monitor.valid());
  for (const int rate_multiple : {1, 2}) {
    const int block_ms = 8 / rate_multiple;
    for (const int lag : {-15, -6, 0, 3, kPartitions - 1, kPartitions, kPartitions + 8}) {
      SCOPED_TRACE(testing::Message() << rate_multiple << " " << lag);
      monitor.Init(rate_multiple);
      EXPECT_EQ(monitor.Read().median_ms, -1) << "nothing estimated yet";
      // Random magnitudes, with a near end that is the far end of another block.
      std::mt19937 random(static_cast<uint32_t>(lag + 100));
      std::uniform_real_distribution<float> magnitude(0, 1000);
      std::vector<Spectrum> far_blocks(1000);
      for (Spectrum& far_end : far_blocks) std::ranges::generate(far_end.re, [&] { return magnitude(random); });
      int block = 0;
      const auto run = [&](int blocks) {
        for (const int end = block + blocks; block < end; ++block) {
          const int echo_of = block - lag;
          monitor.AddBlock(far_blocks[block], echo_of >= 0 ? far_blocks[echo_of] : Spectrum{});
        }
      };
      // The first reading covers everything so far; then one is kept for each 250 estimates, the latest complete.
      run(300);
      monitor.Read();
      run(600);
      const DelayMonitor::Statistics statistics = monitor.Read();
      EXPECT_EQ(statistics.median_ms, lag * block_ms);
      EXPECT_EQ(statistics.spread_ms, 0);
      EXPECT_EQ(statistics.poor_fraction, lag < 0 || lag >= kPartitions ? 1 : 0);
    }
  }
}

// The statistics as their rule gives them, from estimates that a twin of the monitor's estimator makes: the first
// reading covers every estimate so far; after it, a new set of figures comes with each 250th estimate. The echo's lag
// changes between the runs, so that each set differs from the last.
TEST(EchoDelayStatistics, CoverAllEstimatesAtTheFirstReadingAndThenEachRunOf250) {
  constexpr int kLookahead = 15, kHistory = 125;
  for (const int rate_multiple : {1, 2}) {
    SCOPED_TRACE(rate_multiple);
    const int block_ms = 8 / rate_multiple;
    DelayMonitor monitor;
    monitor.Init(rate_multiple);
    const ScopedDelayEstimatorFar far_twin(DelayEstimator_CreateFar(kBins, kHistory));
    const ScopedDelayEstimator twin(DelayEstimator_Create(far_twin.get(), kHistory));
    ASSERT_EQ(DelayEstimator_InitFar(far_twin.get()), 0);
    ASSERT_EQ(DelayEstimator_Init(twin.get()), 0);
    DelayEstimator_SetLookahead(twin.get(), kLookahead);
    DelayEstimator_SetAllowedOffset(twin.get(), kPartitions / 2);
    DelayEstimator_EnableRobustValidation(twin.get(), 1);

    std::vector<int64_t> histogram(kHistory);
    int64_t values = 0;
    DelayMonitor::Statistics expected;
    const auto update = [&] {
      if (values == 0) {
        expected = {};
        return;
      }
      int median = 0;
      for (int64_t count = values / 2; median < kHistory; ++median) {
        count -= histogram[median];
        if (count < 0) break;
      }
      if (median == kHistory) median = 0;
      int64_t deviation = 0, inside = 0;
      for (int i = 0; i < kHistory; ++i) {
        deviation += std::abs(i - median) * histogram[i];
        if (i >= kLookahead && i < kLookahead + kPartitions) inside += histogram[i];
      }
      expected = {.median_ms = (median - kLookahead) * block_ms,
                  .spread_ms = static_cast<int>((deviation + values / 2) / values) * block_ms,
                  .poor_fraction = static_cast<float>(values - inside) / static_cast<float>(values)};
      std::ranges::fill(histogram, 0);
      values = 0;
    };

    std::mt19937 random(static_cast<uint32_t>(rate_multiple));
    std::uniform_real_distribution<float> magnitude(0, 1000);
    std::vector<Spectrum> far_blocks(1400 + 6);  // A near end ahead of the far end reads blocks yet to be played.
    for (Spectrum& far_end : far_blocks) std::ranges::generate(far_end.re, [&] { return magnitude(random); });
    const auto magnitudes = [](const Spectrum& spectrum) {
      std::array<float, kBins> out;
      for (int bin = 0; bin < kBins; ++bin) out[bin] = std::sqrt(spectrum.power(bin));
      return out;
    };
    bool delivered = false;
    for (int block = 0; block < 1400; ++block) {
      SCOPED_TRACE(block);
      const int lag = std::array{-6, 3, 24, 9, 1, -2}[block / 240];
      const Spectrum& far_end = far_blocks[block];
      const Spectrum near_end = block >= lag ? far_blocks[block - lag] : Spectrum{};
      monitor.AddBlock(far_end, near_end);
      ASSERT_EQ(DelayEstimator_AddFarSpectrumFloat(far_twin.get(), magnitudes(far_end).data(), kBins), 0);
      const int delay = DelayEstimator_ProcessFloat(twin.get(), magnitudes(near_end).data(), kBins);
      if (delay >= 0) {
        ++histogram[delay];
        ++values;
      }
      if (delivered && values >= 250) update();
      if (block == 400) {
        update();
        delivered = true;
      }
      if (block >= 400) {
        const DelayMonitor::Statistics statistics = monitor.Read();
        ASSERT_EQ(statistics.median_ms, expected.median_ms);
        ASSERT_EQ(statistics.spread_ms, expected.spread_ms);
        ASSERT_EQ(statistics.poor_fraction, expected.poor_fraction);
      }
    }
  }
}

}  // namespace
}  // namespace vozerididozirar
