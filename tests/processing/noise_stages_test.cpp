#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "processing/noise/filter_bank.h"
#include "processing/noise/noise_tracker.h"
#include "processing/noise/speech_features.h"

namespace vozerididozirar::fixed_ns {
namespace {

/// A flat spectrum whose frame was given `norm` bits, so that its level is 2^-norm of a full-scale one.
Spectrum FlatSpectrum(int norm) {
  Spectrum spectrum{};
  spectrum.sizes = kWideBandSizes;
  spectrum.norm = norm;
  spectrum.magnitudes.fill(20000);
  return spectrum;
}

/// The tracked noise of a bin, free of its format, over that of a spectrum given `norm` bits.
double NoiseOver(const NoiseTracker& tracker, int norm) {
  const double noise = std::ldexp(tracker.noise().magnitudes[7], -tracker.noise().q);
  const Spectrum spectrum = FlatSpectrum(norm);
  return noise / std::ldexp(spectrum.magnitudes[7], -spectrum.q());
}

/// Pure noise, in every bin.
const PerBin<uint16_t> kNoNoiseLeft = EveryBin<uint16_t>(256);

TEST(NoiseTracker, FollowsANoiseThatJumpsByAnyAmountInOneFrame) {
  constexpr int kQuietNorm = 15;
  double last_first_rise = 0;
  // 6 dB a bit: 48 dB, where nothing is near the limits, to far more than the input can hold.
  for (const int jump_bits : {8, 10, 12, 16, 24, 31}) {
    SCOPED_TRACE(testing::Message() << jump_bits * 6 << " dB");
    NoiseTracker tracker;
    for (int frame = 0; frame < 300; ++frame) {
      tracker.Update(FlatSpectrum(kQuietNorm), kNoNoiseLeft);
      tracker.Normalise(kWideBandSizes.bins());
    }
    ASSERT_NEAR(NoiseOver(tracker, kQuietNorm), 1, 0.01);

    // The louder noise is learnt at the pause rate, a tenth of the distance a frame, as far as 32 bits allow it in
    // the first frame; the noise never falls on the way up and arrives.
    const int loud_norm = kQuietNorm - jump_bits;
    std::vector<double> levels;
    for (int frame = 0; frame < 120; ++frame) {
      tracker.Update(FlatSpectrum(loud_norm), kNoNoiseLeft);
      tracker.Normalise(kWideBandSizes.bins());
      levels.push_back(NoiseOver(tracker, loud_norm));
    }
    const double first_rise = levels[0] * std::ldexp(1.0, jump_bits);
    if (jump_bits == 8) {
      EXPECT_NEAR(first_rise, 1 + 26.0 / 256 * 255, 0.1);
    }
    EXPECT_GE(first_rise, last_first_rise);
    last_first_rise = first_rise;
    for (size_t frame = 1; frame < levels.size(); ++frame) ASSERT_GE(levels[frame], levels[frame - 1]) << frame;
    EXPECT_NEAR(levels.back(), 1, 0.001);
  }
}

// The strongest policy's factors for a frame in a pause, by energy gain, as its gain table has always held them; above
// 63 they are all one. The milder policies stop falling sooner.
constexpr int32_t kStrongestPauseFactorsQ13[64] = {
    7184, 7184, 7184, 7229, 7270, 7306, 7339, 7369, 7397, 7424, 7448, 7472, 7495, 7517, 7537, 7558,
    7577, 7596, 7614, 7632, 7650, 7667, 7683, 7699, 7715, 7731, 7746, 7761, 7775, 7790, 7804, 7818,
    7832, 7845, 7858, 7871, 7884, 7897, 7910, 7922, 7934, 7946, 7958, 7970, 7982, 7993, 8004, 8016,
    8027, 8038, 8049, 8060, 8070, 8081, 8091, 8102, 8112, 8122, 8132, 8143, 8152, 8162, 8172, 8182};

TEST(FilterBank, LowersPausesByTheKnownFactorsDownToThePolicysFloor) {
  struct Case {
    int32_t lowest_gain_q14;
    int last_floor_entry;
    int32_t floor_q13;
  };
  for (const auto [lowest_gain_q14, last_floor_entry, floor_q13] :
       {Case{4096, 15, 7577}, Case{2048, 3, 7270}, Case{1475, 2, 7184}}) {
    const Policy policy{.overdrive_q8 = 256, .lowest_gain_q14 = lowest_gain_q14, .corrects_energy = true};
    for (int energy_gain = 0; energy_gain <= 256; ++energy_gain) {
      const int32_t expected = energy_gain <= last_floor_entry ? floor_q13
                               : energy_gain < 64              ? kStrongestPauseFactorsQ13[energy_gain]
                                                               : 8192;
      ASSERT_EQ(PauseCorrectionQ13(energy_gain, policy), expected) << lowest_gain_q14 << ", " << energy_gain;
    }
  }
}

// Slot i stands at position 2i + 1. The runner-up is joined only when it lies just below the highest slot and holds
// more than half its count; of equal counts the first one met stays.
TEST(FeatureHistogram, FindsTheMainPeakAndJoinsItsCloseRunnerUpBelow) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> counts;  // Slot, count.
    uint32_t position;
    int32_t weight;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 0, 0},
      {"one slot", {{10, 5}}, 21, 5},
      {"the last slot; beyond it nothing counts", {{999, 2}, {1000, 7}}, 1999, 2},
      {"runner-up above is not joined", {{10, 6}, {11, 4}}, 21, 6},
      {"runner-up just below is joined", {{11, 6}, {10, 4}}, 22, 10},
      {"runner-up two slots below is too far", {{12, 6}, {10, 4}}, 25, 6},
      {"runner-up at half the count is too weak", {{11, 6}, {10, 3}}, 23, 6},
      {"of equal peaks the first stays", {{5, 6}, {11, 6}}, 11, 6},
      {"of equal runners-up the first stays", {{9, 4}, {10, 4}, {11, 6}}, 23, 6},
      {"a runner-up below stays against an equal one above", {{10, 4}, {11, 6}, {12, 4}}, 22, 10},
      {"an old peak becomes the runner-up", {{20, 4}, {21, 6}, {3, 2}}, 42, 10},
  };
  for (const auto& [name, counts, position, weight] : cases) {
    SCOPED_TRACE(name);
    FeatureHistogram histogram;
    for (const auto& [slot, count] : counts) {
      for (int i = 0; i < count; ++i) histogram.Count(slot);
    }
    const FeatureHistogram::Peak peak = histogram.MainPeak();
    EXPECT_EQ(peak.position, position);
    EXPECT_EQ(peak.weight, weight);
  }
}

}  // namespace
}  // namespace vozerididozirar::fixed_ns
