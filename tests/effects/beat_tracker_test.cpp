/*
 * Tests beat tracking from the outside in: the effect that takes blocks of PCM, the tracker that
 * takes frames of doubles, and then the detection function, tempo estimator and maths beneath
 * them. Clicks of a known period say which beats to expect; for irregular input, the effect has to
 * agree with a tracker set up by hand with the same window and weights. Live use reads a decision
 * after each block, while offline use stores frames through the longer process calls and works out
 * beats and periods in getRemainingFeatures.
 */
#include "effects/beat/beat_tracker.h"

#include <gmock/gmock.h>

#include <map>
#include <numbers>

#include "effects/effects.h"
#include "support/measures.h"

namespace varadid {
namespace {

using namespace test;
using testing::DoubleNear;
using testing::Each;
using testing::ElementsAre;
using testing::Pointwise;

constexpr int kRateHz = 44100;
constexpr int kHop = 441;
constexpr int kBlocks = 2400;  // The rings wrap twice.
// Beats in the first 10 s are not judged, which gives the live tracker time to find the tempo.
constexpr int kSettledBlock = 1000;

Pcm Clicks(int period_blocks) {
  Pcm pcm(kBlocks * kHop);
  const Pcm click = WhiteNoise(kRateHz, 0.003, 12000);
  // Clicks start at blocks 7, 7 + period and so on. Each takes 3 ms of its 10 ms block, so even
  // one in the last block fits.
  for (int block = 7; block < kBlocks; block += period_blocks) std::ranges::copy(click, &pcm[block * kHop]);
  return pcm;
}

void ExpectABeatOnEveryClick(std::vector<int32_t> beats, int period_blocks) {
  std::erase_if(beats, [](int32_t block) { return block < kSettledBlock; });
  // Click k lies at block 7 + k * period, so the last k before block 2400 is 2392 / period and the
  // last before block 1000 is 992 / period. With a period of 50 these are 47 and 19, which leaves
  // 28 beats. In the check below, a beat one block early gives a remainder of 49 and fails.
  ASSERT_EQ(beats.size(), (kBlocks - 8) / period_blocks - (kSettledBlock - 8) / period_blocks);
  // A click is loudest in the frame that has it in its middle.
  for (const int32_t block : beats) EXPECT_THAT((block - 7) % period_blocks, testing::Le(2)) << block;
}

TEST(BeatTracker, FollowsClicksLive) {
  // A minute has 6000 blocks of 10 ms, so these tempi give whole periods of 60, 50 and 40 blocks.
  for (const auto& [bpm, channels] : {std::pair{100, 1}, {120, 2}, {150, 1}}) {
    SCOPED_TRACE(bpm);
    const std::unique_ptr<IBeatTracker> tracker(CreateBeatTracker());
    tracker->SetEnable(true);
    EXPECT_EQ(tracker->GetFramesSinceBeat(), -1);
    Pcm pcm = Duplicate(Clicks(6000 / bpm), channels);
    std::vector<int32_t> beats;
    for (int block = 0; block < kBlocks; ++block) {
      // The length passed covers the samples of both channels: 882 for a stereo block, the same
      // step by which the pointer moves.
      tracker->Process(&pcm[block * kHop * channels], kHop * channels, kRateHz, channels, 16);
      // The count is 0 just on the block that has the beat, so it must be read after every Process
      // call.
      if (tracker->GetFramesSinceBeat() == 0) beats.push_back(block);
    }
    ExpectABeatOnEveryClick(beats, 6000 / bpm);
  }
}

constexpr int kWideRateHz = 16000, kWideWindow = 256;

/// The blocks on which a fresh effect hears a beat.
std::vector<int32_t> EffectBeats(IBeatTracker& effect, const Pcm& pcm, int rate_hz = kWideRateHz) {
  effect.SetEnable(true);
  const int hop = rate_hz / 100;
  std::vector<int32_t> beats;
  for (int block = 0; (block + 1) * hop <= static_cast<int>(pcm.size()); ++block) {
    // Process takes a pointer it may write through, so it gets a copy and the caller's signal can
    // be used again.
    Pcm samples(pcm.begin() + block * hop, pcm.begin() + (block + 1) * hop);
    effect.Process(samples.data(), hop, rate_hz, 1, 16);
    if (effect.GetFramesSinceBeat() == 0) beats.push_back(block);
  }
  return beats;
}

/// The same from a tracker given the weights directly, fed the latest `window` samples at every block.
std::vector<int32_t> TrackerBeats(const Pcm& pcm, double scale, double history_weight, int rate_hz = kWideRateHz,
                                  int window = kWideWindow) {
  const int hop = rate_hz / 100;
  BeatTracker tracker;
  tracker.set_period_weight_scale(scale);
  tracker.set_history_weight(history_weight);
  EXPECT_TRUE(tracker.initialise(static_cast<float>(rate_hz), 1, hop, window));
  // The zeros make frame n end where block n ends. At 16000 Hz there are 96 of them, so the first
  // frame holds the first 160 samples and nothing later, and the loop below runs over as many
  // blocks as the one in EffectBeats.
  const Pcm padded = Concat(Pcm(window - hop), pcm);
  const std::vector<double> samples(padded.begin(), padded.end());
  std::vector<int32_t> beats;
  for (int block = 0; block * hop + window <= static_cast<int>(samples.size()); ++block) {
    if (tracker.process(&samples[block * hop])) beats.push_back(block);
  }
  return beats;
}

/// Clicks that drift, of any loudness, some of them missing, and noise in every other second.
Pcm DriftingClicks(int rate_hz, double seconds) {
  Pcm pcm(static_cast<size_t>(seconds * rate_hz));
  Random random(4);
  const Pcm click = WhiteNoise(rate_hz, 0.003, 12000);
  // Gaps run from 0.45 to 0.6 s, that is from about 133 down to 100 beats a minute. The stop 0.2 s
  // before the end leaves room to copy a whole click.
  for (double at_s = 0.1; at_s < seconds - 0.2; at_s += 0.45 + 0.15 * random.Uniform()) {
    const Pcm loudness = Scale(click, 0.1 + 0.9 * random.Uniform());
    // A click that is left out still uses up its gap, so the next one comes where it would have
    // come anyway.
    if (random.Uniform() < 0.8) std::ranges::copy(loudness, &pcm[static_cast<size_t>(at_s * rate_hz)]);
  }
  const Pcm noise = WhiteNoise(rate_hz, seconds, 1500, 5);
  for (size_t i = 0; i < pcm.size(); ++i) {
    if (i / rate_hz % 2 == 1) pcm[i] = ToSample(pcm[i] + noise[i]);
  }
  return pcm;
}

TEST(BeatTracker, TheEffectHearsTheLatestTwentyMillisecondsAtEachRate) {
  // In these cases the window is the power of two nearest to 20 ms: 640 samples give 512, while
  // 882 and 960 give 1024.
  for (const auto& [rate_hz, window] : {std::pair{32000, 512}, {44100, 1024}, {48000, 1024}}) {
    const Pcm pcm = DriftingClicks(rate_hz, 6);
    const std::unique_ptr<IBeatTracker> effect(CreateBeatTracker());
    const std::vector<int32_t> beats = EffectBeats(*effect, pcm, rate_hz);
    EXPECT_GT(beats.size(), 3u) << rate_hz;
    EXPECT_EQ(beats, TrackerBeats(pcm, 3, 0.6, rate_hz, window)) << rate_hz;
  }
}

TEST(BeatTracker, TheEffectTakesWeightsOnlyWithinTheirRanges) {
  // Each weight changes which are beats.
  const Pcm pcm = DriftingClicks(kWideRateHz, 8);
  // Keeps the beats of each pair of weights, as several cases share them. It has to be a map whose
  // elements stay in place: the lambda returns references, and the last check holds two of them
  // while the second call may insert.
  std::map<std::pair<double, double>, std::vector<int32_t>> expected;
  const auto tracker_beats = [&](double scale, double weight) -> const std::vector<int32_t>& {
    auto [at, is_new] = expected.try_emplace({scale, weight});
    if (is_new) at->second = TrackerBeats(pcm, scale, weight);
    return at->second;
  };
  // Each case gives the effect a last value after an earlier one that it takes; the last is taken or not.
  struct Case {
    std::pair<double, double> earlier, last;  // Scale and history weight.
    bool taken;
  };
  // Scale is taken from 1 to 10 and history weight from 0 to 2, ends included. Before a value just
  // outside one end, the effect gets the value at the other end or, for 2.01, at 0. A refused
  // value must leave that one in force: after 1 and then 10.01 the beats are those of 1, so
  // clamping to 10 would show too.
  for (const Case& c : {Case{{3, 0.6}, {10, 0.6}, true},
                        {{10, 0.6}, {1, 0.6}, true},
                        {{1, 0.6}, {10.01, 0.6}, false},
                        {{10, 0.6}, {0.99, 0.6}, false},
                        {{3, 0.6}, {3, 0}, true},
                        {{3, 0}, {3, 2}, true},
                        {{3, 0}, {3, 2.01}, false},
                        {{3, 2}, {3, -0.01}, false}}) {
    SCOPED_TRACE(testing::Message() << c.last.first << ", " << c.last.second);
    const std::unique_ptr<IBeatTracker> effect(CreateBeatTracker());
    for (const auto& [scale, weight] : {c.earlier, c.last}) {
      effect->SetPeriodWeightScale(scale);
      effect->SetHistoryWeight(weight);
    }
    // The first of the pair is what should be in force at the end, the second what should not.
    const auto& [taken, other] = c.taken ? std::pair{c.last, c.earlier} : std::pair{c.earlier, c.last};
    EXPECT_EQ(EffectBeats(*effect, pcm), tracker_beats(taken.first, taken.second));
    // If both settings gave the same beats, the check above would pass whichever one the effect
    // used.
    EXPECT_NE(tracker_beats(taken.first, taken.second), tracker_beats(other.first, other.second)) << "no test";
  }
}

TEST(BeatTracker, FindsTheSameBeatsOffline) {
  for (const int bpm : {100, 120, 150}) {
    SCOPED_TRACE(bpm);
    const Pcm pcm = Concat(Pcm(1024 - kHop), Clicks(6000 / bpm));
    const std::vector<double> samples(pcm.begin(), pcm.end());
    BeatTracker tracker;
    ASSERT_TRUE(tracker.initialise(kRateHz, 1, kHop, 1024));
    std::vector<int32_t> beats;
    std::vector<double> periods;
    for (int block = 0; block < kBlocks; ++block) {
      // The longer call stores the frame for the offline pass, and its result is not needed here.
      tracker.process(&samples[block * kHop], 0, 0);
      if (block == 300) {
        tracker.getRemainingFeatures(beats, periods);
        // Without a tempo the one beat reported is the last stored value, while there is still a
        // period for each value.
        EXPECT_THAT(beats, ElementsAre(periods.size() - 1)) << "too short for a tempo";
      } else if (block == 760) {
        tracker.getRemainingFeatures(beats, periods);
        EXPECT_THAT(periods, Each(DoubleNear(6000 / bpm, 1))) << "long enough for the shortest path";
      }
    }
    // Asking midway used nothing up: this call still counts beats from the first block on, as the
    // check against click positions needs.
    tracker.getRemainingFeatures(beats, periods);
    ExpectABeatOnEveryClick(beats, 6000 / bpm);
    EXPECT_THAT(periods, Each(DoubleNear(6000 / bpm, 1))) << "from the first beat on";
  }
}

TEST(BeatTracker, LeavesTrailingSilenceOutOfTheOfflineBeats) {
  const Pcm pcm = Concat(Pcm(1024 - kHop), Clicks(50));
  // The silence is a whole frame long, because process reads 1024 samples from the pointer it is
  // given.
  const std::vector<double> samples(pcm.begin(), pcm.end()), silence(1024);
  BeatTracker tracker;
  ASSERT_TRUE(tracker.initialise(kRateHz, 1, kHop, 1024));
  // With a period of 50 the last click is at block 2357, so 42 blocks without a click already end
  // this input.
  for (int block = 0; block < kBlocks; ++block) tracker.process(&samples[block * kHop], 0, 0);
  // The clicks end with silence after the last click, which measures nothing: however much more follows, the beats
  // and their periods stay as they were.
  std::vector<int32_t> beats, later_beats;
  std::vector<double> periods, later_periods;
  tracker.getRemainingFeatures(beats, periods);
  EXPECT_FALSE(beats.empty());
  for (int silent = 1; silent <= 3; ++silent) {
    tracker.process(silence.data(), 0, 0);
    // The same vectors serve all three rounds, so this also shows that the results replace what
    // they held and are not appended.
    tracker.getRemainingFeatures(later_beats, later_periods);
    EXPECT_EQ(later_beats, beats) << silent;
    EXPECT_EQ(later_periods, periods) << silent;
  }
}

TEST(BeatTracker, RefusesWhatItCannotCount) {
  BeatTracker tracker;
  // The tracker itself takes one channel, although the effect accepts two.
  EXPECT_FALSE(tracker.initialise(kRateHz, 2, 512, 1024));
  for (const uint32_t step : {0, 1, 30000}) EXPECT_FALSE(tracker.initialise(kRateHz, 1, step, 1024));
  // After a refused initialise, process answers false without needing a frame.
  EXPECT_FALSE(tracker.process(nullptr));
  EXPECT_TRUE(tracker.initialise(kRateHz, 1, 512, 2)) << "the shortest frame with a spectrum";
}

TEST(BeatTracker, TheEffectIsResetOnlyWhileEnabled) {
  const Pcm pcm = Clicks(50);
  const auto beats = [&](bool reset) {
    const std::unique_ptr<IBeatTracker> effect(CreateBeatTracker());
    effect->SetEnable(true);
    std::vector<int32_t> heard;
    for (int block = 0; block < kBlocks; ++block) {
      // Both runs switch the effect off and on again between two blocks, so they miss no audio and
      // differ in the Reset call alone. Equal beats then mean that Reset did nothing while the
      // effect was off.
      if (block == kBlocks / 2) {
        effect->SetEnable(false);
        if (reset) effect->Reset();
        effect->SetEnable(true);
      }
      Pcm samples(pcm.begin() + block * kHop, pcm.begin() + (block + 1) * kHop);
      effect->Process(samples.data(), kHop, kRateHz, 1, 16);
      if (effect->GetFramesSinceBeat() == 0) heard.push_back(block);
    }
    return heard;
  };
  EXPECT_EQ(beats(true), beats(false));
}

TEST(BeatTracker, ARestartAppliesAChangedDetectionType) {
  BeatTracker tracker;
  ASSERT_TRUE(tracker.initialise(kRateHz, 1, 512, 8));
  const auto hears_a_steady_spectrum = [&] {
    // A frame of 8 samples has 5 bins, from zero up to half the rate.
    const std::vector<double> bins(5, 1);
    // Five equal spectra hold no change from one to the next. They give no beats with the default
    // type but do with index 0, so the result tells which type is at work.
    for (int i = 0; i < 5; ++i) tracker.process(bins.data(), bins.data(), 0, 0);
    std::vector<int32_t> beats;
    std::vector<double> periods;
    tracker.getRemainingFeatures(beats, periods);
    return !beats.empty();
  };
  tracker.writeParameter("dftype", 0.4f);
  // The new value can be read back at once, but the running detector keeps its old type until
  // restart.
  EXPECT_EQ(tracker.readParameter("dftype"), 0);
  EXPECT_FALSE(hears_a_steady_spectrum());
  tracker.restart();
  EXPECT_TRUE(hears_a_steady_spectrum());

  // The detection type is chosen by the nearest whole index; anything outside the list is the complex domain.
  for (const auto& [written, read] : {std::pair{3.0f, 3.0f}, {2.6f, 3}, {4, 4}, {1, 1}, {5, 3}, {-1, 3}, {0, 0}}) {
    tracker.writeParameter("dftype", written);
    EXPECT_EQ(tracker.readParameter("dftype"), read) << written;
  }
  for (const ParamInfo& info : BeatTracker::describeParameters()) {
    // A fresh tracker is needed for the defaults, since the shared one has been written to.
    EXPECT_EQ(BeatTracker().readParameter(info.identifier), info.default_value) << info.identifier;
    tracker.writeParameter(info.identifier, info.maximum);
    EXPECT_EQ(tracker.readParameter(info.identifier), info.maximum) << info.identifier;
  }
}

TEST(DetectionFunction, MeasuresAJumpInItsOwnWay) {
  // Two bins go from 3 to 3 and from 3 to 5i.
  const double zeros[] = {0, 0}, before[] = {3, 3}, reals[] = {3, 0}, imaginaries[] = {0, 5};
  // High-frequency content weights each bin by its number from one: 1 * 3 + 2 * 5 = 13. Whitened,
  // each bin is its own peak, so 1 + 2 = 3. The spectral difference is the root of 25 - 9, the
  // phase turns by a quarter circle, the complex distance from 3 to 5i is the root of 9 + 25, and
  // one bin rises.
  const std::tuple<DetectionType, bool, double> cases[] = {
      {kHighFrequencyContent, false, 13},
      {kHighFrequencyContent, true, 3},
      {kSpectralDifference, false, 4},
      {kPhaseDeviation, false, std::numbers::pi / 2},
      {kComplexSpectralDifference, false, std::sqrt(34)},
      {kBroadbandEnergyRise, false, 1},
  };
  for (const auto& [type, whitening, expected] : cases) {
    DetectionFunction detector({.step_size = 1, .frame_length = 2, .type = type, .whitening = whitening});
    // The first spectrum is there to be the past that the second is measured against, so its own
    // value is dropped.
    detector.fromSpectrum(before, zeros);
    EXPECT_NEAR(detector.fromSpectrum(reals, imaginaries), expected, 1e-9) << type;
  }

  // Whitening divides a bin by its recent peak, or by the floor where that is higher.
  const double quiet[] = {0.2, 0.1};
  // With the floor at 0.5 both bins are divided by it, which gives 0.4 + 0.4. A floor of zero or
  // below leaves each bin divided by its own peak: 1 + 2 = 3.
  for (const auto& [floor, expected] : {std::pair{0.5, 0.2 / 0.5 + 2 * 0.1 / 0.5}, {0.0, 3.0}, {-1.0, 3.0}}) {
    DetectionFunction detector({.step_size = 1,
                                .frame_length = 2,
                                .type = kHighFrequencyContent,
                                .whitening = true,
                                .whitening_floor = floor});
    EXPECT_NEAR(detector.fromSpectrum(quiet, zeros), expected, 1e-12) << floor;
  }
  // A peak falls back towards a lower magnitude by its relaxation, here halfway: from 3 to 2 over a magnitude of 1.
  DetectionFunction relaxed(
      {.step_size = 1, .frame_length = 2, .type = kHighFrequencyContent, .whitening = true, .relax_coefficient = 0.5});
  relaxed.fromSpectrum(before, zeros);
  const double ones[] = {1, 1};
  EXPECT_NEAR(relaxed.fromSpectrum(ones, zeros), 1 / 2.0 + 2 * 1 / 2.0, 1e-12);
}

TEST(BeatMath, TheTransformMatchesTheDefinition) {
  const Pcm noise = WhiteNoise(60);
  const std::vector<double> samples(noise.begin(), noise.end());
  std::vector<double> reals(60), imaginaries(60), magnitudes(60), back(60);
  // Sixty is not a power of two, so the transform also has to work with the factors 3 and 5.
  BtRealFft fft(60);
  fft.forward(samples.data(), reals.data(), imaginaries.data());
  fft.forwardMagnitude(samples.data(), magnitudes.data());
  // The inverse must give the samples back as they were, so it includes the division by the
  // length.
  fft.inverse(reals.data(), imaginaries.data(), back.data());
  EXPECT_THAT(back, Pointwise(DoubleNear(1e-7), samples));
  for (size_t k = 0; const auto& bin : Dft(samples)) {
    EXPECT_NEAR(std::abs(bin - std::complex(reals[k], imaginaries[k])), 0, 1e-7);
    // The index moves on here, so this has to stay the last use of k in the loop.
    EXPECT_NEAR(std::abs(bin), magnitudes[k++], 1e-7);
  }
}

TEST(BeatMath, ListsAnglesAndSizes) {
  std::vector<double> values = {1, -8, 4, 2};
  // With an even count the median is the mean of the middle two, 1 and 2. It must leave the order
  // alone, as the shift below relies on it.
  EXPECT_EQ(bt_Median(values), 1.5);
  EXPECT_EQ(std::tuple(bt_Median(std::vector<double>{3, 9, -1, 7, 5}), bt_Median(std::vector<double>{-2})),
            std::tuple(5, -2));
  // Shifting four values by 5 is shifting by 1, to 2, 1, -8, 4. Division by the largest magnitude,
  // 8, then keeps the sign of -8.
  bt_CircularShift(values, 5);
  bt_Normalise(values, kNormaliseUnitMax);
  EXPECT_THAT(values, ElementsAre(0.25, 0.125, -1, 0.5));

  std::vector<double> spike(41);
  // The threshold takes 1 off the spike, as a mean over 16 values would, and the values around it
  // stop at zero. Smoothing must then spread the 15 evenly to both sides, without delay, and keep
  // the sum.
  spike[20] = 16;
  bt_AdaptiveThreshold(spike);
  EXPECT_EQ(bt_Sum(spike), 15);
  TempoEstimator::smoothDetection(spike);
  EXPECT_NEAR(spike[19], spike[21], 1e-6);
  EXPECT_NEAR(bt_Sum(spike), 15, 0.01);

  // The range of angles leaves out minus pi and includes pi.
  EXPECT_EQ(bt_PrincipalArgument(-kBeatPi), kBeatPi);
  // Six is as far from 4 as from 8 and goes up; anything below one gives 1.
  EXPECT_EQ(std::tuple(bt_NearestPowerOfTwo(5), bt_NearestPowerOfTwo(6), bt_NearestPowerOfTwo(-3)),
            std::tuple(4, 8, 1));
  for (const auto& [n, power, next, previous] :
       {std::tuple{0, false, 1, 1}, {1, true, 1, 1}, {2, true, 2, 2}, {3, false, 4, 2}, {64, true, 64, 64}}) {
    EXPECT_EQ(std::tuple(bt_IsPowerOfTwo(n), bt_NextPowerOfTwo(n), bt_PreviousPowerOfTwo(n)),
              std::tuple(power, next, previous))
        << n;
  }
  EXPECT_EQ(std::tuple(bt_Factorial(-1), bt_Factorial(0), bt_Factorial(1), bt_Factorial(5)), std::tuple(0, 1, 1, 120));
  // The comparison returns the difference of its arguments, not just its sign.
  EXPECT_EQ(std::tuple(bt_Gcd(12, 18), bt_Gcd(7, 5), bt_CompareInts(3, 5), bt_CompareInts(5, 3)),
            std::tuple(6, 1, -2, 2));
  // Halves round away from zero on both sides.
  EXPECT_EQ(std::tuple(bt_Round(2.5), bt_Round(-2.5), bt_Round(2.49), bt_Round(-0.4)), std::tuple(3, -3, 2, 0));
  const std::vector<double> some = {2, -6, 3, 5};
  EXPECT_EQ(std::tuple(bt_Mean(some), bt_MeanOfRange(some, 1, 2), bt_MeanOfRange(some, 1, 0)), std::tuple(1, -1.5, 0));
  EXPECT_NEAR(bt_MeanNorm(some, 2), std::sqrt((4 + 36 + 9 + 25) / 4.0), 1e-12);
  double least = 9, most = 9, largest = 9;
  bt_FrameMinMax(some, &least, &most);
  // The tuple takes its arguments by reference, so largest is read after bt_MaxIndexOf has written
  // it.
  EXPECT_EQ(std::tuple(least, most, bt_MaxIndexOf(some, &largest), largest), std::tuple(-6, 5, 3, 5));
  // An empty list must overwrite the -6 and 5 from above with zeros.
  bt_FrameMinMax({}, &least, &most);
  EXPECT_EQ(std::tuple(least, most, bt_Mean({}), bt_Median({})), std::tuple(0, 0, 0, 0));
  for (const WindowType type :
       {kBartlettWindow, kHammingWindow, kHanningWindow, kBlackmanWindow, kBlackmanHarrisWindow}) {
    // The peak is at index 4 of 8 and the symmetry runs around it, so index 0 has no partner.
    const Window<double> window(type, 8);
    EXPECT_NEAR(window[4], 1, 1e-12);
    EXPECT_NEAR(window[1], window[7], 1e-12);
  }
}

// The offline estimate needs two comb frames that each end before the sequence does; with fewer it leaves the periods
// as they were and gives no tempo.
TEST(TempoEstimator, EstimatesOfflineFromTwoFramesThatEndBeforeTheSequence) {
  // At 640 values the second frame ends exactly with the sequence, which does not count; one more
  // value is enough.
  for (const auto& [length, estimated] : {std::pair{640, false}, {641, true}}) {
    std::vector<double> onsets(length);
    for (int i = 0; i < length; i += 43) onsets[i] = 1;  // 120 BPM.
    // Minus one is no period, so the count below shows whether all of them were written or none.
    std::vector<double> periods(length, -1);
    std::vector<double> tempi;
    TempoEstimator(44100, 512).findBeatPeriod(onsets, periods, tempi, 120, false);
    EXPECT_EQ(tempi.size(), estimated ? periods.size() : 0) << length;
    EXPECT_EQ(std::ranges::count(periods, -1), estimated ? 0 : length) << length;
  }
}

// The last beat is the strongest value within the last period before the end, measured with the last value's own
// period; a period as long as the sequence searches all of it.
TEST(TempoEstimator, TheLastBeatIsSoughtWithinTheLastPeriod) {
  // In the first case the last period is 2, so the search covers indices 8 and 9 and finds the
  // 0.5. Reading the 9 beside it would reach back to the stronger value at index 4. In the second
  // the period equals the length, and the search has to reach index 0 without going before it.
  const struct {
    std::vector<double> onsets, periods;
    double last_beat;
  } cases[] = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5}, {2, 2, 2, 2, 2, 2, 2, 2, 9, 2}, 9},
      {{1, 0, 0}, {3, 3, 3}, 0},
  };
  for (const auto& [onsets, periods, last_beat] : cases) {
    std::vector<double> beats;
    TempoEstimator::findBeats(onsets, periods, beats, 0, 1);  // No weight on earlier beats: the onsets decide.
    ASSERT_FALSE(beats.empty());
    EXPECT_EQ(beats.back(), last_beat);
  }
}

}  // namespace
}  // namespace varadid
