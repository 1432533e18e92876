/*
 * Compares the denoiser's output with its input, with a single-channel run and with the Speex
 * preprocessor driven directly. Audio goes through in 10 ms blocks that are changed in place, with
 * the channels interleaved. Where two paths should do the same work, the tests ask for equal
 * samples and not just similar levels. The rest covers formats that give no denoiser, or one that
 * refuses to process.
 */
#include <gtest/gtest.h>
#include <ravoaudio/audio_denoise.h>
#include <speex/speex_preprocess.h>

#include <memory>

#include "preproc/audio_denoise.h"
#include "support/measures.h"
#include "support/signals.h"
#include "support/speech.h"

namespace varadid {
namespace {

using namespace test;

Pcm Denoise(Pcm pcm, int rate_hz, int channels, bool denoise = true, bool agc = false) {
  IAudioDenoise* denoiser = CreateDenoise(rate_hz, channels);
  // Noise suppression is on and gain control off unless switched, so only departures from that are
  // set.
  if (!denoise) denoiser->EnableDenoise(false);
  if (agc) denoiser->EnableAGC(true);
  // Dividing first keeps whole frames: 11025 Hz gives 110 a block. Samples at the end that fill no
  // block stay as they were.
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
    // The first three seconds are left out so that the noise estimate can settle.
    EXPECT_LT(GainDb(Between(noise, rate_hz, 3), Between(Channel(out, 0), rate_hz, 3)), -10);
    EXPECT_NEAR(GainDb(speech, Channel(out, 1)), 0, 2);
    // The noise in the other channel must not alter a single sample here.
    EXPECT_TRUE(Channel(out, 1) == Denoise(speech, rate_hz, 1));
  }
}

TEST(AudioDenoise, SwitchesReachEveryChannel) {
  const Pcm noise = WhiteNoise(16000, 2, 500);
  // The last of four channels is checked, since a switch that reached only the first would leave
  // this one suppressed.
  EXPECT_NEAR(GainDb(noise, Channel(Denoise(Duplicate(noise, 4), 16000, 4, false), 3, 4)), 0, 1);
  const Pcm quiet = WithRms(Speech(16000, 5), 300);
  // From an RMS of 300, a gain of 10 dB means more than about 950.
  EXPECT_GT(GainDb(quiet, Channel(Denoise(Duplicate(quiet), 16000, 2, true, true), 1)), 10);
}

/// One channel through the library's preprocessor, set up by hand as the denoiser documents it.
Pcm Preprocess(Pcm pcm, int rate_hz, bool denoise, bool agc) {
  const int frame = rate_hz / 100;
  SpeexPreprocessState* state = speex_preprocess_state_init(frame, rate_hz);
  // The library reads the value through an untyped pointer, so the type of each argument matters:
  // levels such as 24000.0f must be float, and the switches and whole decibels int.
  const auto set = [&](int request, auto value) { speex_preprocess_ctl(state, request, &value); };
  set(SPEEX_PREPROCESS_SET_AGC, 0);
  set(SPEEX_PREPROCESS_SET_AGC_LEVEL, 24000.0f);
  set(SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, 20);
  set(SPEEX_PREPROCESS_SET_AGC_INCREMENT, 12);
  set(SPEEX_PREPROCESS_SET_AGC_DECREMENT, -60);
  set(SPEEX_PREPROCESS_SET_DEREVERB, 0);
  set(SPEEX_PREPROCESS_SET_VAD, 0);
  set(SPEEX_PREPROCESS_SET_DEREVERB_DECAY, 0.0f);
  set(SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, 0.0f);
  set(SPEEX_PREPROCESS_SET_DENOISE, 1);
  set(SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, -25);
  set(SPEEX_PREPROCESS_SET_DENOISE, denoise ? 1 : 0);
  set(SPEEX_PREPROCESS_SET_AGC, agc ? 1 : 0);
  for (size_t at = 0; at + frame <= pcm.size(); at += frame) speex_preprocess_run(state, &pcm[at]);
  speex_preprocess_state_destroy(state);
  return pcm;
}

TEST(AudioDenoise, SetsTheLibraryUpAsDocumented) {
  // Quiet speech in hiss, digital silence (which is no speech, but voice detection is off), then loud speech: the
  // gain control, the noise suppression and their limits all have work.
  const Pcm quiet = Add(WithRms(Speech(16000, 3), 400), WhiteNoise(16000, 3, 150, 9));
  const Pcm loud = Add(WithRms(Speech(16000, 3, Talker::kPlayer), 9000), WhiteNoise(16000, 3, 150, 10));
  const Pcm input = Concat(Concat(quiet, Silence(16000, 0.5)), loud);
  for (const auto& [denoise, agc] : {std::pair{true, false}, {true, true}, {false, true}, {false, false}}) {
    // Equal samples mean that a differing setting shows up as soon as it affects this input.
    EXPECT_TRUE(Denoise(input, 16000, 1, denoise, agc) == Preprocess(input, 16000, denoise, agc)) << denoise << agc;
  }
}

TEST(AudioDenoise, SurvivesOddFormats) {
  EXPECT_EQ(CreateDenoise(16000, -1), nullptr);
  // 99 / 100 is 0 in whole numbers, so a block would hold no samples.
  EXPECT_EQ(CreateDenoise(99, 1), nullptr);
  // The helper expects each block to be accepted. At 100 Hz a block is a single sample.
  for (int rate_hz : {100, 200, 300, 1900, 11025, 22050, 192000}) Denoise(WhiteNoise(rate_hz, 0.3), rate_hz, 1);

  int16_t sample = 7;
  // With no channels a denoiser is still created, but it refuses to process.
  EXPECT_FALSE(std::unique_ptr<IAudioDenoise>(CreateDenoise(16000, 0))->Process(&sample));
  EXPECT_FALSE(std::unique_ptr<IAudioDenoise>(CreateDenoise(16000, 1))->Process(nullptr));
}

TEST(AudioDenoise, TellsAnotherRateOrChannelCountFromItsOwn) {
  const CAudioDenoise denoiser(16000, 2);
  EXPECT_FALSE(denoiser.FormatDiffers(16000, 2));
  // The cases change the rate alone, the channel count alone, and both.
  for (const auto& [rate_hz, channels] : {std::pair{8000, 2}, {16000, 1}, {48000, 6}}) {
    EXPECT_TRUE(denoiser.FormatDiffers(rate_hz, channels)) << rate_hz << " Hz, " << channels;
  }
}

}  // namespace
}  // namespace varadid
