#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "module_fixture.h"
#include "processing/transient/transient_suppressor.h"
#include "processing/transient/typing_detection.h"
#include "support/measures.h"

namespace vozerididozirar {
namespace {

using namespace test;

constexpr int kClickPeriodChunks = 25;

/// A burst of 5 ms every kClickPeriodChunks.
Pcm Clicks(int rate_hz, double seconds) {
  Pcm clicks = WhiteNoise(rate_hz, seconds, 8000);
  for (size_t i = 0; i < clicks.size(); ++i) {
    if (static_cast<int>(i) % (kClickPeriodChunks * rate_hz / 100) >= rate_hz / 200) clicks[i] = 0;
  }
  return clicks;
}

struct Typing {
  int key_chunks = 1 << 30;  ///< A key goes down with each click before this chunk.
  float voice_probability = 1;
  PcmView keyboard = {};
};

Pcm Suppress(Pcm signal, int rate_hz, const Typing& typing) {
  const int frames = rate_hz / 100;
  TransientSuppressor suppressor;
  EXPECT_EQ(suppressor.Setup(rate_hz, rate_hz, 1), 0);
  for (int chunk = 0; chunk < std::ssize(signal) / frames; ++chunk) {
    const auto at = signal.begin() + chunk * frames;
    std::vector<float> samples(at, at + frames);
    std::vector<float> keyboard;
    if (!typing.keyboard.empty())
      keyboard.assign(&typing.keyboard[chunk * frames], &typing.keyboard[chunk * frames] + frames);
    const bool key = chunk < typing.key_chunks && chunk % kClickPeriodChunks == 0;
    EXPECT_EQ(suppressor.Process(samples.data(), frames, 1, nullptr, frames,
                                 keyboard.empty() ? nullptr : keyboard.data(), frames, typing.voice_probability, key),
              0);
    std::ranges::transform(samples, at, ToSample);
  }
  return signal;
}

TEST(Wavelet, FiltersAreOrthonormalWithTheKnownEnds) {
  const auto& [low, high] = Daubechies8();
  EXPECT_FLOAT_EQ(low.front(), -0.000117476784f);
  EXPECT_FLOAT_EQ(low.back(), 0.0544158422f);
  EXPECT_FLOAT_EQ(high.front(), -0.0544158422f);
  EXPECT_FLOAT_EQ(high.back(), -0.000117476784f);
  for (int shift = 0; shift < 16; shift += 2) {
    EXPECT_NEAR(std::inner_product(low.begin() + shift, low.end(), low.begin(), 0.0), shift == 0, 1e-6);
    EXPECT_NEAR(std::inner_product(low.begin() + shift, low.end(), high.begin(), 0.0), 0, 1e-6);
  }
}

TEST(TransientSuppressor, OnlyDelaysUnlessTypingAndClicksCoincide) {
  for (auto [rate_hz, delay] : {std::pair{8000, 48}, {16000, 96}, {32000, 192}, {48000, 544}}) {
    const Pcm clicks = Add(Clicks(rate_hz, 6), WhiteNoise(rate_hz, 6, 100, 2));
    EXPECT_EQ(Suppress(clicks, rate_hz, {.key_chunks = 0}), Delay(clicks, delay)) << rate_hz;
    EXPECT_EQ(Suppress(clicks, rate_hz, {.key_chunks = 1}), Delay(clicks, delay)) << "one key, " << rate_hz;
    const Pcm stopped = Suppress(clicks, rate_hz, {.key_chunks = 100});
    EXPECT_TRUE(std::ranges::equal(Between(stopped, rate_hz, 4.8), Between(Delay(clicks, delay), rate_hz, 4.8)));

    const Pcm tone = Sine(440, rate_hz, 2);
    EXPECT_GT(SnrDb(Delay(tone, delay), Suppress(tone, rate_hz, {})), 40) << rate_hz;
  }
}

TEST(TransientSuppressor, LowersClicksAndKeepsATone) {
  for (const int rate_hz : {8000, 16000, 32000, 48000}) {
    const Pcm clicks = Clicks(rate_hz, 4);
    const Pcm tone = Sine(440, rate_hz, 4, 1000);
    const Pcm clean = Suppress(tone, rate_hz, {.key_chunks = 0});
    for (const Typing& typing : {Typing{}, Typing{.voice_probability = 0}, Typing{.keyboard = clicks}}) {
      const Pcm output = Suppress(Add(tone, clicks), rate_hz, typing);
      const double drop_db = -GainDb(Between(clicks, rate_hz, 2), Between(Add(output, Scale(clean, -1)), rate_hz, 2));
      const double tone_db = Db(FitSine(Between(output, rate_hz, 2), 440, rate_hz).amplitude / 1000);
      // During speech only a reference unlocks the bins of the voice, and at the lower rates those are most bins.
      const bool voiced = typing.voice_probability > 0;
      EXPECT_GT(drop_db, voiced && typing.keyboard.empty() && rate_hz <= 16000 ? 1 : 6) << rate_hz;
      if (!voiced) continue;  // Then whatever is under the click may go with it.
      EXPECT_NEAR(tone_db, 0, 1) << rate_hz;
    }
  }
}

TEST(TransientSuppressor, RefusesWhatItWasNotSetUpFor) {
  TransientSuppressor suppressor;
  std::vector<float> samples(160, 5);
  const auto process = [&](int frames, int channels, int detection_frames, float voice) {
    return suppressor.Process(samples.data(), frames, channels, nullptr, detection_frames, nullptr, 0, voice, true);
  };
  EXPECT_EQ(process(0, 0, 0, 1), -1);
  EXPECT_EQ(suppressor.Setup(44100, 16000, 1), -1);
  EXPECT_EQ(suppressor.Setup(16000, 44100, 1), -1);
  EXPECT_EQ(suppressor.Setup(16000, 16000, 0), -1);
  ASSERT_EQ(suppressor.Setup(16000, 16000, 1), 0);
  EXPECT_EQ(process(80, 1, 160, 1), -1);
  EXPECT_EQ(process(160, 2, 160, 1), -1);
  EXPECT_EQ(process(160, 1, 80, 1), -1);
  EXPECT_EQ(process(160, 1, 160, 1.1f), -1);
  ASSERT_EQ(suppressor.Setup(16000, 48000, 1), 0);
  EXPECT_EQ(process(160, 1, 480, 1), -1) << "the chunk is too short to detect in";
  EXPECT_EQ(samples, std::vector<float>(160, 5));
}

TEST(TransientSuppressor, RunsInTheModuleOnEveryChannelWhileItsOptionIsOn) {
  constexpr int kRateHz = 32000;
  const Pcm left = Add(Clicks(kRateHz, 2), WhiteNoise(kRateHz, 2, 100, 2));
  const Pcm input = Interleave(left, Scale(left, 0.5));
  const Module module = NewModule();
  ProcessingOptions options;
  options.Set(TransientSuppressionOption{true});
  module->ApplyOptions(options);
  EXPECT_EQ(Process(*module, input, kRateHz, 2), Delay(input, 2 * 192));

  module->set_key_pressed(true);
  const Pcm output = Process(*module, input, kRateHz, 2);
  for (const int channel : {0, 1}) EXPECT_LT(GainDb(Channel(input, channel), Channel(output, channel)), -3);

  module->ApplyOptions(ProcessingOptions());
  EXPECT_EQ(Process(*module, input, kRateHz, 2), input);
}

TEST(TypingDetection, ReportsKeysThatKeepStartingAVoice) {
  TypingDetection detection;
  detection.Configure(0, 0, 0, 0, 0, 0);
  for (int chunk = 1; chunk <= 12; ++chunk) EXPECT_EQ(detection.Update(true, true), chunk >= 4 && chunk < 10) << chunk;
  for (int chunk = 1; chunk <= 150; ++chunk) {
    EXPECT_FALSE(detection.Update(false, false));
    EXPECT_EQ(detection.SecondsSinceTyping(), (chunk >= 50) + (chunk >= 150));
  }

  TypingDetection slow;
  slow.Configure(0, 0, 50, 0, 0, 3);
  for (int chunk = 1; chunk <= 7; ++chunk) EXPECT_EQ(slow.Update(chunk == 1, chunk == 1), chunk >= 3 && chunk < 6);
}

}  // namespace
}  // namespace vozerididozirar
