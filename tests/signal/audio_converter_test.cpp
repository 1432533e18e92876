/*
 * Drives AudioConverter with blocks of several channel counts and lengths. The first test streams
 * a tone through successive blocks and measures amplitude and signal-to-noise ratio at the output.
 * The others look at the edges: the element behind each output channel, unsupported channel counts
 * and wrong buffer sizes. Shapes are listed as source channels, source frames, destination
 * channels, destination frames.
 */
#include "signal/audio_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "signal/channel_buffer.h"
#include "support/measures.h"
#include "support/signals.h"

namespace vozerididozirar {
namespace {

TEST(AudioConverter, CarriesAToneBetweenAllKindsOfShape) {
  const int shapes[][4] = {{3, 480, 1, 160}, {2, 160, 1, 160}, {1, 160, 3, 441},
                           {1, 160, 2, 160}, {2, 441, 2, 320}, {2, 160, 2, 160}};
  for (const auto& [src_channels, src_frames, dst_channels, dst_frames] : shapes) {
    const auto converter = AudioConverter::MakeForShapes(src_channels, src_frames, dst_channels, dst_frames);
    SampleChannelBuffer<float> src(src_frames, src_channels), dst(dst_frames, dst_channels);
    // A block counts as 10 ms, so its rate is frames times 100: 480 frames mean 48000 Hz. Twenty
    // blocks use up the 0.2 seconds of tone.
    const test::Pcm tone = test::Sine(1000, src_frames * 100, 0.2, 5000);
    std::vector<test::Pcm> outputs(dst_channels);

    // Channel k holds the tone k + 1 times.
    for (int block = 0; block < 20; ++block) {
      for (int k = 0; k < src_channels; ++k) {
        for (int i = 0; i < src_frames; ++i) src.channels()[k][i] = tone[block * src_frames + i] * (k + 1);
      }
      converter->ConvertBlock(src.channels(), src.size(), dst.channels(), dst.size());
      for (int k = 0; k < dst_channels; ++k) std::copy_n(dst.channels()[k], dst_frames, std::back_inserter(outputs[k]));
    }

    for (int k = 0; k < dst_channels; ++k) {
      // With equal channel counts, channel k keeps its gain of k + 1. A mix to mono averages the
      // gains, so three channels give (1 + 2 + 3) / 3 = 2, and a mono source spreads with gain 1.
      const double gain = src_channels == dst_channels ? k + 1 : (src_channels + 1) / 2.0;
      const auto fit = test::FitSine(outputs[k], 1000, dst_frames * 100);
      EXPECT_NEAR(fit.amplitude, 5000 * gain, 10) << src_channels << " to " << dst_channels << ", channel " << k;
      EXPECT_GT(fit.snr_db, 70);
    }
  }
}

// Each channel of the output is followed by a word that no conversion may touch.
TEST(AudioConverter, WritesOneBlockAndNoMore) {
  const int shapes[][4] = {{3, 480, 1, 160}, {2, 160, 1, 160}, {1, 160, 3, 441}, {2, 441, 2, 320}, {2, 160, 2, 160}};
  constexpr float kGuard = 12345;
  for (const auto& [src_channels, src_frames, dst_channels, dst_frames] : shapes) {
    const auto converter = AudioConverter::MakeForShapes(src_channels, src_frames, dst_channels, dst_frames);
    // Every channel is a separate vector with one spare element, while the sizes handed over below
    // count just the real samples.
    std::vector<std::vector<float>> src(src_channels, std::vector<float>(src_frames + 1, 1000));
    std::vector<std::vector<float>> dst(dst_channels, std::vector<float>(dst_frames + 1, kGuard));
    std::vector<const float*> src_channels_at;
    std::vector<float*> dst_channels_at;
    for (auto& channel : src) src_channels_at.push_back(channel.data());
    for (auto& channel : dst) dst_channels_at.push_back(channel.data());
    converter->ConvertBlock(src_channels_at.data(), src_channels * src_frames, dst_channels_at.data(),
                            dst_channels * dst_frames);
    for (const auto& channel : dst) EXPECT_EQ(channel.back(), kGuard) << src_channels << " to " << dst_channels;
  }
}

TEST(AudioConverterDeathTest, StopsOnAWrongShapeOrSize) {
  // Differing channel counts are accepted only when one side is mono, so three to two must stop.
  EXPECT_DEATH(AudioConverter::MakeForShapes(3, 160, 2, 160), "Check failed: dst_channels == src_channels");

  const auto converter = AudioConverter::MakeForShapes(2, 480, 1, 160);
  SampleChannelBuffer<float> src(480, 2), dst(160, 1);
  // Sizes count the samples of all channels together: two channels of 480 make 960. The
  // destination check fails at 159, one short of the 160 needed.
  EXPECT_DEATH(converter->ConvertBlock(src.channels(), 480, dst.channels(), 160), "src_size == .*480 vs. 960");
  EXPECT_DEATH(converter->ConvertBlock(src.channels(), 960, dst.channels(), 159), "dst_capacity >= ");
}

}  // namespace
}  // namespace vozerididozirar
