/*
 * Feeds 10 ms blocks to the holder, the converter and the resampler, and judges them mostly by the
 * lengths they return. The holder and the converter count bytes, while the resampler counts
 * samples of one channel and returns -1 when it refuses. What a filter remembers shows in the
 * first sample of a steady signal, so the order of the calls matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mixing/audio_convert.h"
#include "mixing/audio_resampler.h"
#include "support/log_capture.h"
#include "support/signals.h"

namespace varadid {
namespace {

using test::Pcm;

TEST(ConvertHolder, KeepsItsFilterUntilTheFormatChangesOrItIsReset) {
  const Pcm steady(960, 1000);
  Pcm output(3840);
  CAudioConvertHolder holder;
  // A new filter starts with silence.
  const auto continues = [&](int to_hz, int to_channels) {
    // At 16 kHz in stereo, 160 frames of two 16-bit samples are 640 bytes, which is 16000 / 50 *
    // 2.
    EXPECT_EQ(holder.Convert(steady.data(), output.data(), 48000, to_hz, 2, to_channels), to_hz / 50 * to_channels);
    return output[0] > 990;
  };
  EXPECT_FALSE(continues(16000, 2));
  EXPECT_TRUE(continues(16000, 2));
  EXPECT_FALSE(continues(16000, 1));
  // Each expectation builds on the format of the call before it: here only the rate changes, above
  // only the channel count.
  EXPECT_FALSE(continues(32000, 1));
  EXPECT_TRUE(continues(32000, 1));
  holder.Reset();
  EXPECT_FALSE(continues(32000, 1));
}

TEST(Converter, GivesNothingWithoutBothBuffers) {
  CAudioConvert converter(16000, 32000, 1, 2);
  const Pcm input(160, 1000);
  Pcm output(640, 7);
  EXPECT_EQ(converter.Convert(nullptr, 320, output.data()), 0);
  EXPECT_EQ(converter.Convert(input.data(), 320, nullptr), 0);
  EXPECT_EQ(converter.ConvertFrame10ms(nullptr, output.data()), 0);
  EXPECT_EQ(converter.ConvertFrame10ms(input.data(), nullptr), 0);
  EXPECT_EQ(output, Pcm(640, 7));
  // 10 ms at 32 kHz are 320 stereo frames, or 1280 bytes. Input kept from a refused call would add
  // to that.
  EXPECT_EQ(converter.Convert(input.data(), 320, output.data()), 1280) << "and nothing was kept from the refusals";
}

TEST(AudioResampler, RefusesWhatDoesNotFitAndLogsWhy) {
  const test::LogCapture log;
  const Pcm input(1440);
  Pcm output(3840);
  AudioResampler resampler;
  EXPECT_EQ(resampler.Resample(input.data(), 44100, 44100, 2, 882, output.data()), 441);
  // The capacity counts the samples of both channels: 441 * 2 = 882 fit exactly, and 881 is one
  // too few.
  EXPECT_EQ(resampler.Resample(input.data(), 44100, 44100, 2, 881, output.data()), -1);
  EXPECT_EQ(resampler.Resample(input.data(), 44100, 44100, 0, 882, output.data()), -1);
  EXPECT_EQ(resampler.Resample(input.data(), 16000, 48000, 1, 100, output.data()), -1);
  EXPECT_EQ(resampler.Resample(input.data(), 48000, 16000, 3, 3840, output.data()), -1);
  EXPECT_THAT(log.Text(), testing::ContainsRegex(
                              "Resample failed: in_audio=.*, in_length=160, out_audio=.*, out_capacity_samples=100"));
  EXPECT_THAT(log.Text(), testing::HasSubstr(
                              "InitializeIfNeeded failed: in_freq_hz=48000, out_freq_hz=16000, num_audio_channels=3"));
}

}  // namespace
}  // namespace varadid
