/*
 * Checks PushResampler by its sound quality, by its agreement with a reference implementation and
 * by the formats and lengths it refuses, then SincResampler on its own. PushAll runs a whole
 * signal through a new resampler in 10 ms blocks and returns the joined output for the tests to
 * measure. CpuFeatureProbe is global and selects the plain or the SSE form, so a test that
 * switches it does so before a resampler is built and sets DetectCpuFeature again at its end.
 */
#include "signal/resampler/push_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "signal/resampler/sinc_resampler.h"
#include "support/fixed_resamplers.h"
#include "support/measures.h"
#include "support/signals.h"
#include "support/sinc_resampler_reference.h"
#include "system/cpu_features.h"

namespace vozerididozirar {
namespace {

using test::Pcm;

// Input that does not fill a last block is dropped. InitializeIfNeeded runs before every block
// because a call with the format already in use must not disturb the stream; a restart there would
// break a tone at each joint. Rates are cut to whole frames per block, so 22050 Hz gives 220
// frames and not 220.5.
template <typename T>
std::vector<T> PushAll(const std::vector<T>& input, int from_hz, int to_hz, int channels = 1) {
  PushResampler<T> resampler;
  const int in_block = from_hz / 100 * channels;
  const int out_block = to_hz / 100 * channels;
  std::vector<T> output(input.size() / in_block * out_block);
  for (size_t block = 0; block < input.size() / in_block; ++block) {
    EXPECT_EQ(resampler.InitializeIfNeeded(from_hz, to_hz, channels), 0);
    EXPECT_EQ(resampler.Resample(&input[block * in_block], in_block, &output[block * out_block], out_block), out_block);
  }
  return output;
}

TEST(PushResampler, KeepsAToneCleanAtItsLevel) {
  for (int from_hz : {16000, 44100, 48000}) {
    for (int to_hz : {16000, 44100, 48000}) {
      const auto fit = test::FitSine(PushAll(test::Sine(1000, from_hz, 1, 20000), from_hz, to_hz), 1000, to_hz);
      EXPECT_GT(fit.snr_db, 83) << from_hz << " to " << to_hz;
      EXPECT_NEAR(test::Db(fit.amplitude / 20000), 0, 0.01) << from_hz << " to " << to_hz;
    }
  }
}

TEST(PushResampler, RemovesWhatTheLowerRateCannotCarry) {
  // A 16 kHz signal holds nothing above 8 kHz. Unless the filter removes this tone, it folds down
  // to 4 kHz.
  const Pcm tone = test::Sine(12000, 48000);
  EXPECT_LT(test::GainDb(tone, test::Between(PushAll(tone, 48000, 16000), 16000, 0.01)), -70);
}

TEST(PushResampler, DelaysByHalfAKernel) {
  const Pcm input = test::WhiteNoise(16000, 0.2);
  // Half a kernel is 16 input samples, which at three times the rate are 48 output samples.
  EXPECT_EQ(test::FindLag(test::Resample(input, 16000, 48000), PushAll(input, 16000, 48000), 200), 16u * 3);
}

TEST(PushResampler, TreatsStereoAsTwoMonoStreamsAndFloatsAsIntegers) {
  const Pcm left = test::WhiteNoise(44100, 0.1);
  const Pcm right = test::Square(300, 44100, 0.1);
  const Pcm stereo = test::Interleave(left, right);
  const Pcm expected = test::Interleave(PushAll(left, 44100, 32000), PushAll(right, 44100, 32000));
  // The match is exact, so any leak between the channels or any shared filter memory would show.
  EXPECT_EQ(PushAll(stereo, 44100, 32000, 2), expected);

  const auto floats = PushAll(std::vector<float>(stereo.begin(), stereo.end()), 44100, 32000, 2);
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(test::ToSample(floats[i]), expected[i]) << i;
}

TEST(PushResampler, PlainAndSseFormsAgree) {
  const Pcm noise = test::WhiteNoise(44100, 0.1);
  const std::vector<float> input(noise.begin(), noise.end());
  const auto sse = PushAll(input, 44100, 48000);
  CpuFeatureProbe = kNoSimdFeatureProbe;
  const auto plain = PushAll(input, 44100, 48000);
  CpuFeatureProbe = DetectCpuFeature;

  // Equal outputs would mean that one form ran twice, and the comparison below would then prove
  // nothing.
  EXPECT_NE(sse, plain) << "the sums run in different orders";
  for (size_t i = 0; i < sse.size(); ++i) ASSERT_NEAR(sse[i], plain[i], 0.01) << i;
}

TEST(PushResampler, FollowsItsKernelAndItsBuffering) {
  // Halves away from zero, saturating.
  const auto to_sample = [](float x) -> int16_t {
    // The limits are tested before the cast because converting a float outside the range of
    // int16_t is undefined. Zero takes the second return, where -0.5 is cut to 0.
    if (x > 0) return x >= 32766.5F ? 32767 : static_cast<int16_t>(x + 0.5F);
    return x <= -32767.5F ? -32768 : static_cast<int16_t>(x - 0.5F);
  };
  constexpr std::pair<int, int> kRates[] = {{48000, 16000}, {16000, 48000}, {44100, 48000}, {32000, 44100},
                                            {8000, 16000},  {48000, 8000},  {22050, 16000}};
  for (const bool sse : {false, true}) {
    CpuFeatureProbe = sse ? DetectCpuFeature : kNoSimdFeatureProbe;
    for (const auto& [from_hz, to_hz] : kRates) {
      SCOPED_TRACE(testing::Message() << from_hz << " to " << to_hz << (sse ? ", SSE" : ", plain"));
      const Pcm signal = test::reference::VariedSignal(from_hz, 1);
      const std::vector<float> input(signal.begin(),
                                     signal.begin() + signal.size() / (from_hz / 100) * (from_hz / 100));
      // The reference gets frames per block and not rates, so that 22050 to 16000 is taken as 220
      // to 160, the ratio that PushAll's blocks have.
      const auto expected = test::reference::PushSincResample(input, from_hz / 100, to_hz / 100);
      const auto floats = PushAll(input, from_hz, to_hz);
      const auto samples = PushAll(Pcm(input.begin(), input.end()), from_hz, to_hz);
      ASSERT_EQ(floats.size(), expected.size());
      ASSERT_EQ(samples.size(), expected.size());
      // The kernel's sines and cosines come from the maths library, which may round its last bit either way; the
      // SSE form also adds its products in another order, four lanes at a time. Either is a few steps of a float at
      // full scale.
      const float bound = sse ? 0.02F : 0.01F;
      for (size_t i = 0; i < floats.size(); ++i) ASSERT_NEAR(floats[i], expected[i], bound) << i;
      // A value close to a half may round either way: 2.499 gives 2 and 2.501 gives 3, though they
      // differ by less than the bound.
      for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(samples[i], to_sample(expected[i]), 1) << i;
    }
  }
  CpuFeatureProbe = DetectCpuFeature;
}

// Rounding must never make a block take two requests, which would be fatal.
TEST(PushResampler, SurvivesExtremeRatios) {
  for (int from_hz : {1600, 1700, 3100, 3200, 11000, 44100, 192000}) {
    for (int to_hz : {100, 200, 700, 1600, 22000, 44100, 192000}) {
      // Half a second of a constant signal takes the filter past its start, so the last sample
      // shows the gain for a steady level.
      const int level = PushAll(Pcm(from_hz / 2, 1000), from_hz, to_hz).back();
      // At steeper ratios the kernel is too short for its sinc, and the level drops.
      if (from_hz <= 6 * to_hz) {
        EXPECT_NEAR(level, 1000, 10) << from_hz << " to " << to_hz;
      }
    }
  }
}

TEST(PushResampler, RefusesBadFormatsAndKeepsTheLastGoodOne) {
  PushResampler<int16_t> resampler;
  const Pcm input(960);
  Pcm output(960);
  // No format has been set yet, so there is nothing to convert with.
  EXPECT_EQ(resampler.Resample(input.data(), 0, output.data(), 960), -1);
  EXPECT_EQ(resampler.InitializeIfNeeded(0, 0, 0), -1);

  ASSERT_EQ(resampler.InitializeIfNeeded(48000, 16000, 2), 0);
  // In order: 15 input frames, one fewer than half a kernel; no output frame; no frame even for a
  // copy; a negative rate; three channels.
  const int refused[][3] = {{1599, 8000, 1}, {8000, 99, 1}, {99, 99, 1}, {-8000, 8000, 1}, {8000, 16000, 3}};
  for (const auto& [from_hz, to_hz, channels] : refused) {
    EXPECT_EQ(resampler.InitializeIfNeeded(from_hz, to_hz, channels), -1) << from_hz << " to " << to_hz;
  }
  // The format in force is still 48000 to 16000 in stereo, which takes exactly 960 samples and
  // needs room for 320. The call that succeeds shows that none of the refusals above replaced it.
  EXPECT_EQ(resampler.Resample(input.data(), 480, output.data(), 960), -1);
  EXPECT_EQ(resampler.Resample(input.data(), 960, output.data(), 319), -1);
  EXPECT_EQ(resampler.Resample(input.data(), 960, output.data(), 320), 320);

  // The shortest blocks that each form takes: a converted rate needs half a kernel of input, a copy one sample.
  const int taken[][3] = {{1600, 8000, 1}, {8000, 100, 2}, {100, 100, 2}, {48000, 48000, 1}};
  for (const auto& [from_hz, to_hz, channels] : taken) {
    EXPECT_EQ(resampler.InitializeIfNeeded(from_hz, to_hz, channels), 0) << from_hz << " to " << to_hz;
    const int in_samples = from_hz / 100 * channels;
    const int out_samples = to_hz / 100 * channels;
    EXPECT_EQ(resampler.Resample(input.data(), in_samples, output.data(), out_samples), out_samples);
  }
  // This relies on the last entry of taken, which leaves the resampler copying one channel at
  // 48000 Hz.
  const Pcm counter = test::Counter(480);
  EXPECT_EQ(resampler.Resample(counter.data(), 480, output.data(), 480), 480);
  EXPECT_EQ(Pcm(output.begin(), output.begin() + 480), counter) << "equal rates are a copy";
}

/// A tone with a period of 48 samples.
class ToneSource final : public SincResamplerCallback {
 public:
  void ProvideInput(int frames, float* destination) override {
    // position_ runs on across calls, so requests of any size join into one unbroken tone, at
    // 48000 Hz one of 1000 Hz.
    for (int i = 0; i < frames; ++i) destination[i] = 10000 * std::sin(std::numbers::pi / 24 * position_++);
  }

 private:
  int position_ = 0;
};

TEST(SincResampler, FollowsANewRatioAndForgetsOnFlush) {
  ToneSource source;
  // Each request is for 96 frames, two periods of the source.
  SincResampler resampler(1, 96, &source);
  std::vector<float> first(4800);
  resampler.Resample(4800, first.data());

  resampler.SetRatio(1.7);
  std::vector<float> output(4800);
  resampler.Resample(4800, output.data());
  // Each output sample now advances 1.7 input samples, which raises the tone from 1000 to 1700 Hz.
  EXPECT_GT(test::FitSine(Pcm(output.begin(), output.end()), 1700, 48000).snr_db, 75);

  // Requests are whole periods, so the source is back at its start.
  resampler.SetRatio(1);
  // Without the flush the output would begin with input buffered before the change of ratio and
  // would not line up with first.
  resampler.Flush();
  resampler.Resample(4800, output.data());
  for (size_t i = 0; i < output.size(); ++i) ASSERT_NEAR(output[i], first[i], 0.01) << i;
}

}  // namespace
}  // namespace vozerididozirar
