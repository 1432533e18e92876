/*
 * Holds the beat tracker against a separate reference model at three depths. One test compares
 * single detection values within a tolerance, one runs audio through the whole tracker both live
 * and offline, and one feeds detection values straight to the tempo estimator. Both sides carry
 * state from frame to frame, so each case builds fresh objects and gives them the same frames in
 * the same order. The first and last tests tell whether a mismatch in the middle one comes from
 * the detection values or from the beat decisions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/beat/beat_tracker.h"
#include "effects/beat/detection_function.h"
#include "effects/beat/tempo_estimator.h"
#include "effects/effects.h"
#include "support/beat_tracker_reference.h"
#include "support/signals.h"
#include "support/speech.h"

namespace test {
namespace {

/// Drums: a kick every beat, a snare on every other, hats between them; the tempo slows halfway through. Speech over
/// the first part, silence at the end.
Pcm Drums(int rate_hz, double seconds) {
  Pcm pcm = Silence(rate_hz, seconds);
  Random random(3);
  // About 128 beats a minute, falling to about 107 when the loop sets 0.56 past the middle.
  double beat_s = 0.47;
  // Here n counts half beats: 0 is a kick, 2 a kick with a snare, and odd numbers are hats. The
  // last 1.5 s get no hits.
  for (double t = 0.3, n = 0; t < seconds - 1.5; t += beat_s / 2, ++n) {
    if (t > seconds / 2) beat_s = 0.56;
    const size_t at = static_cast<size_t>(t * rate_hz);
    const bool on_beat = static_cast<int>(n) % 2 == 0;
    // A hit lasts 50 ms and decays with a time constant of 5 ms, so it has faded to exp(-10) where
    // it is cut off.
    for (size_t i = 0; i < static_cast<size_t>(rate_hz / 20) && at + i < pcm.size(); ++i) {
      const double decay = std::exp(-static_cast<double>(i) / (rate_hz / 200.0));
      const double kick = on_beat ? 14000 * std::sin(2 * 3.14159 * 60 * i / rate_hz) : 0;
      const double noise = (on_beat && static_cast<int>(n) % 4 == 2 ? 9000 : 2500) * random.Gaussian();
      pcm[at + i] = ToSample(pcm[at + i] + decay * (kick + noise));
    }
  }
  const Pcm speech = Scale(Speech(rate_hz, seconds / 3), 0.5);
  for (size_t i = 0; i < speech.size(); ++i) pcm[i] = ToSample(pcm[i] + speech[i]);
  return pcm;
}

TEST(BeatTracker, DetectsOnsetsAsItsArithmeticSays) {
  constexpr int kRateHz = 44100, kHop = 441, kFrame = 1024;
  // The leading zeros fill the whole first frame, so the comparison also covers silence and the
  // step out of it.
  const Pcm pcm = Concat(Pcm(kFrame), Drums(kRateHz, 4));
  const std::vector<double> samples(pcm.begin(), pcm.end());
  for (const auto& [type, whitening] :
       {std::pair{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {4, true}, {2, true}}) {
    SCOPED_TRACE(testing::Message() << "type " << type << (whitening ? ", whitened" : ""));
    varadid::DetectionFunction detector({.step_size = kHop,
                                         .frame_length = kFrame,
                                         .type = static_cast<varadid::DetectionType>(type),
                                         .whitening = whitening});
    reference::Detector expected(kFrame, type, whitening);
    for (size_t at = 0; at + kFrame <= samples.size(); at += kHop) {
      const double want = expected.FromSamples(&samples[at]);
      // The transforms sum in other orders; what is left is the last bits of a double.
      ASSERT_NEAR(detector.fromSamples(&samples[at]), want, 1e-9 * std::abs(want) + 1e-9) << at;
    }
  }
}

TEST(BeatTracker, PlacesBeatsAsItsArithmeticSays) {
  constexpr int kRateHz = 44100, kHop = 441, kFrame = 1024;
  // 25 s: the rings wrap twice.
  const Pcm pcm = Concat(Pcm(kFrame - kHop), Drums(kRateHz, 25));
  const std::vector<double> samples(pcm.begin(), pcm.end());
  for (const auto& [scale, history_weight] : {std::pair{3.0, 0.6}, {7.0, 1.5}}) {
    SCOPED_TRACE(testing::Message() << scale << ", " << history_weight);
    // Two trackers, because a frame is either decided live by the one-argument call or stored for
    // the offline pass by the other. The weights go to the live one alone; OfflineBeats takes
    // none, so the collector stays at its defaults.
    varadid::BeatTracker tracker, collector;
    tracker.set_period_weight_scale(scale);
    tracker.set_history_weight(history_weight);
    ASSERT_TRUE(tracker.initialise(kRateHz, 1, kHop, kFrame));
    ASSERT_TRUE(collector.initialise(kRateHz, 1, kHop, kFrame));
    // The trackers are given no detection type, so this also pins their default: type 4 without
    // whitening.
    reference::Detector detector(kFrame, 4, false);
    reference::Live live(kRateHz, kHop, scale, history_weight);
    std::vector<double> values;
    int beats = 0;
    for (size_t at = 0, frame = 0; at + kFrame <= samples.size(); at += kHop, ++frame) {
      values.push_back(detector.FromSamples(&samples[at]));
      const bool expected = live.Push(values.back());
      ASSERT_EQ(tracker.process(&samples[at]), expected) << "frame " << frame;
      collector.process(&samples[at], 0, 0);
      beats += expected;
    }
    // Two sides that hear nothing would agree as well, so a minimum count keeps the comparison
    // meaningful.
    EXPECT_GT(beats, 10);

    std::vector<int32_t> frames;
    std::vector<double> periods;
    collector.getRemainingFeatures(frames, periods);
    EXPECT_GT(frames.size(), 20u);
    EXPECT_EQ(frames, reference::OfflineBeats(values));
  }
}

TEST(BeatTracker, DecidesLiveBeatsAsItsArithmeticSaysFromAnyValues) {
  constexpr int kRateHz = 44100, kHop = 441;
  // Detection values that no sound gives so cleanly: long runs of exact zeros, in which every score ties, a lone hit
  // too early to have a beat before it, pulses whose period jumps, and noise through two turns of the rings.
  const auto pulses = [](int count, int period, double height, Random& random) {
    std::vector<double> values(count);
    // The noise adds up to a fifth of the pulse height, so pulses stand out but values between
    // them differ.
    for (int i = 0; i < count; ++i) values[i] = (i % period == 0 ? height : 0) + 0.2 * height * random.Uniform();
    return values;
  };
  Random random(11);
  std::vector<std::vector<double>> inputs(3);
  inputs[0].assign(300, 0);
  for (const double v : pulses(1000, 43, 50, random)) inputs[0].push_back(v);
  // The hit is 90 times as high as the pulses that follow the 399 zeros.
  inputs[1] = {9e7};
  inputs[1].resize(400, 0);
  for (const int period : {30, 70, 50}) {
    for (const double v : pulses(700, period, 1e6, random)) inputs[1].push_back(v);
  }
  for (int i = 0; i < 2200; ++i) inputs[2].push_back(random.Uniform() < 0.1 ? 100 * random.Uniform() : 0);

  for (size_t n = 0; n < inputs.size(); ++n) {
    varadid::TempoEstimator estimator(kRateHz, kHop);
    estimator.resetOnline();
    reference::Live live(kRateHz, kHop, 3.0, 0.6);
    int beats = 0;
    for (size_t i = 0; i < inputs[n].size(); ++i) {
      // Starting from -1 shows that pushValue writes its answer for each value, since the check
      // accepts 0 or 1 and nothing else.
      int32_t beat = -1;
      estimator.pushValue(inputs[n][i], beat);
      const bool expected = live.Push(inputs[n][i]);
      ASSERT_EQ(beat, expected ? 1 : 0) << "input " << n << ", value " << i;
      beats += expected;
    }
    EXPECT_GT(beats, 5) << n;
  }
}

}  // namespace
}  // namespace test
