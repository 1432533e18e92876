/*
 * Exercises the fixed-capacity AudioFrame, the channel and gain operations on it, and the RMS
 * meter. Two helpers turn sample vectors into frames and back, so most expectations compare whole
 * vectors. The inputs sit on the edges of rounding, 16-bit range and array capacity. Operations
 * that refuse a frame return -1.
 */
#include "signal/audio_frame.h"

#include <gtest/gtest.h>

#include "signal/audio_frame_ops.h"
#include "signal/rms_meter.h"
#include "support/signals.h"

namespace vozerididozirar {
namespace {

using test::Pcm;

// The length must be a multiple of the channel count, since the division drops a remainder.
AudioFrame FrameOf(const Pcm& samples, int channels) {
  return {samples.data(), static_cast<int>(samples.size()) / channels, 48000, channels};
}

Pcm SamplesOf(const AudioFrame& frame) { return {frame.samples, frame.samples + frame.SampleCount()}; }

TEST(AudioFrame, NoFillRunsPastTheArray) {
  const Pcm data = test::Counter(7000);
  // A fill is cut to whole frames: 548 * 7 = 3836 samples fit, and the sample behind them stays
  // zero.
  AudioFrame frame(data.data(), 1000, 100000, 7);
  EXPECT_EQ(frame.samplesPerChannel, 548);
  EXPECT_EQ(SamplesOf(frame), test::Counter(548 * 7));
  EXPECT_EQ(frame.samples[548 * 7], 0);

  // The fields are public and may hold nonsense. Two negative values would multiply to a plausible
  // positive count, and two huge ones would overflow, so the count must be limited before it is
  // used as a length.
  for (int frames : {-1, 1921, INT32_MAX}) {
    for (int channels : {-2, 0, 2, INT32_MAX}) {
      frame.samplesPerChannel = frames;
      frame.channels = channels;
      AudioFrame copy;
      copy.CopyFrom(frame);
      AudioFrameOps::Silence(&copy);
      EXPECT_EQ(copy.SampleCount(), frames > 0 && channels == 2 ? kAudioFrameMaxSamples : 0);
      EXPECT_EQ(copy.sampleRateHz, 100000);
    }
  }
}

// A reused frame is silenced this way.
TEST(AudioFrame, AssigningNoSamplesSilencesTheFrame) {
  const Pcm data = test::Counter(320);
  AudioFrame frame(data.data(), 160, 16000, 2);
  frame.Assign(nullptr, 80, 8000, 2);
  EXPECT_EQ(SamplesOf(frame), Pcm(160, 0));
  EXPECT_EQ(frame.sampleRateHz, 8000);
}

TEST(AudioFrameOps, ChangesChannelsInPlace) {
  AudioFrame frame = FrameOf({-1, 0, 1, 0, 32767, 32767}, 2);
  EXPECT_EQ(AudioFrameOps::UpmixMonoToStereo(&frame), -1);
  AudioFrameOps::SwapChannels(&frame);
  EXPECT_EQ(SamplesOf(frame), (Pcm{0, -1, 0, 1, 32767, 32767}));
  EXPECT_EQ(AudioFrameOps::DownmixStereoToMono(&frame), 0);
  // The average rounds down: -1 and 0 give -1, while 0 and 1 give 0. Two samples of 32767 need a
  // sum wider than 16 bits.
  EXPECT_EQ(SamplesOf(frame), (Pcm{-1, 0, 32767}));
  EXPECT_EQ(AudioFrameOps::DownmixStereoToMono(&frame), -1);

  frame = FrameOf(test::Counter(1919), 1);
  EXPECT_EQ(AudioFrameOps::UpmixMonoToStereo(&frame), 0);
  EXPECT_EQ(SamplesOf(frame), test::Duplicate(test::Counter(1919)));
  frame = FrameOf(test::Counter(1920), 1);
  EXPECT_EQ(AudioFrameOps::UpmixMonoToStereo(&frame), -1);
}

TEST(AudioFrameOps, ArrayFormsWriteOnlyTheFramesAskedFor) {
  const Pcm stereo = {-1, 0, 1, 0, 32767, 32767, -32768, -32768, 5, 5};
  Pcm mono(5, 99);
  // Four of the five frames are asked for, so the 99 behind them must survive.
  EXPECT_EQ(AudioFrameOps::AverageStereoSamples(stereo.data(), 4, mono.data()), 4);
  EXPECT_EQ(mono, (Pcm{-1, 0, 32767, -32768, 99}));
  Pcm widened(10, 99);
  EXPECT_EQ(AudioFrameOps::DuplicateMonoSamples(mono.data(), 4, widened.data()), 4);
  EXPECT_EQ(widened, (Pcm{-1, -1, 0, 0, 32767, 32767, -32768, -32768, 99, 99}));
}

TEST(AudioFrameOps, ScalesTowardZero) {
  AudioFrame frame = FrameOf({3, 20000, -3, -100}, 2);
  EXPECT_EQ(AudioFrameOps::ScaleStereo(0.5f, 2, &frame), 0);
  // ScaleStereo truncates, 1.5 to 1 and -1.5 to -1, and does not saturate: 20000 * 2 wraps to
  // -25536. ScaleSaturating below clamps 45000 to 32767 instead.
  EXPECT_EQ(SamplesOf(frame), (Pcm{1, 40000 - 65536, -1, -200}));

  frame = FrameOf({3, 30000, -3, -30000}, 1);
  EXPECT_EQ(AudioFrameOps::ScaleStereo(1, 1, &frame), -1);
  EXPECT_EQ(AudioFrameOps::ScaleSaturating(1.5f, &frame), 0);
  EXPECT_EQ(SamplesOf(frame), (Pcm{4, 32767, -4, -32768}));
}

TEST(RmsMeter, ReadsWholeDecibelsBelowFullScale) {
  RmsMeter meter;
  EXPECT_EQ(meter.TakeLevel(), 127);
  const std::pair<Pcm, int> cases[] = {
      {Pcm(480, -32768), 0}, {test::Sine(1000, 48000, 0.1, 3277), 23}, {Pcm(480, 1), 90}, {Pcm(480, 0), 127}};
  for (const auto& [samples, level] : cases) {
    meter.Accumulate(samples.data(), static_cast<int>(samples.size()));
    EXPECT_EQ(meter.TakeLevel(), level);
  }

  const int16_t full_scale = 32767;
  meter.Accumulate(&full_scale, 1);
  meter.AccumulateSilence(99);
  // One full-scale sample in 100 has a mean square of 1/100, which is 20 dB down.
  EXPECT_EQ(meter.TakeLevel(), 20);
}

}  // namespace
}  // namespace vozerididozirar
