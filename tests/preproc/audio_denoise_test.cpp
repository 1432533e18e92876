#include <gtest/gtest.h>
#include <ravoaudio/audio_denoise.h>

#include <memory>

#include "support/measures.h"
#include "support/signals.h"
#include "support/speech.h"

namespace varadid {
namespace {

using namespace test;

Pcm Denoise(Pcm pcm, int rate_hz, int channels, bool denoise = true, bool agc = false) {
  IAudioDenoise* denoiser = CreateDenoise(rate_hz, channels);
  if (!denoise) denoiser->EnableDenoise(false);
  if (agc) denoiser->EnableAGC(true);
  const size_t block = rate_hz / 100 * channels;
  for (size_t at = 0; at + block <= pcm.size(); at += block) EXPECT_TRUE(denoiser->Process(&pcm[at]));
  denoiser->Release();
  return pcm;
}

TEST(AudioDenoise, RemovesNoiseAndKeepsSpeechInEachChannelOnItsOwn) {
  for (int rate_hz : {16000, 44100}) {
    const Pcm noise = WhiteNoise(rate_hz, 4, 500);
    const Pcm speech = Speech(rate_hz, 4);
    const Pcm out = Denoise(Interleave(noise, speech), rate_hz, 2);
    EXPECT_LT(GainDb(Between(noise, rate_hz, 3), Between(Channel(out, 0), rate_hz, 3)), -10);
    EXPECT_NEAR(GainDb(speech, Channel(out, 1)), 0, 2);
    EXPECT_TRUE(Channel(out, 1) == Denoise(speech, rate_hz, 1));
  }
}

TEST(AudioDenoise, SwitchesReachEveryChannel) {
  const Pcm noise = WhiteNoise(16000, 2, 500);
  EXPECT_NEAR(GainDb(noise, Channel(Denoise(Duplicate(noise, 4), 16000, 4, false), 3, 4)), 0, 1);
  const Pcm quiet = WithRms(Speech(16000, 5), 300);
  EXPECT_GT(GainDb(quiet, Channel(Denoise(Duplicate(quiet), 16000, 2, true, true), 1)), 10);
}

TEST(AudioDenoise, SurvivesOddFormats) {
  EXPECT_EQ(CreateDenoise(16000, -1), nullptr);
  EXPECT_EQ(CreateDenoise(99, 1), nullptr);
  for (int rate_hz : {100, 200, 300, 1900, 11025, 22050, 192000}) Denoise(WhiteNoise(rate_hz, 0.3), rate_hz, 1);

  int16_t sample = 7;
  EXPECT_FALSE(std::unique_ptr<IAudioDenoise>(CreateDenoise(16000, 0))->Process(&sample));
  EXPECT_FALSE(std::unique_ptr<IAudioDenoise>(CreateDenoise(16000, 1))->Process(nullptr));
}

}  // namespace
}  // namespace varadid
