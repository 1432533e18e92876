#include "mixing/block_mixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/signals.h"

namespace varadid {
namespace {

using test::Pcm;

/// Mixes stereo blocks of two frames into a block of the mixer's own.
Pcm MixInto(CAudioBlockMixer& mixer, const std::vector<Pcm>& inputs) {
  std::vector<AudioBlock> blocks;
  for (const Pcm& input : inputs) blocks.push_back({input.data(), 2 * std::ssize(input)});
  Pcm mixed(4, 7);
  if (!mixer.MixInto(blocks.data(), static_cast<uint32_t>(blocks.size()), mixed.data())) return {};
  return mixed;
}

TEST(BlockMixer, SaysWhenItMustBeRebuilt) {
  const CAudioBlockMixer mixer(480, 2);
  EXPECT_FALSE(mixer.IsFormatChanged(480, 2));
  EXPECT_TRUE(mixer.IsFormatChanged(480, 1));
  EXPECT_TRUE(mixer.IsFormatChanged(441, 2));
  EXPECT_TRUE(mixer.IsFormatChanged(441, 1));
}

TEST(BlockMixer, MixesIntoTheCallersBlockOnlyWhatFits) {
  CAudioBlockMixer mixer(2, 2);
  EXPECT_EQ(MixInto(mixer, {{1, 2, 3, 4}}), (Pcm{1, 2, 3, 4}));
  EXPECT_EQ(MixInto(mixer, {{1, 2, 3, 4}, {1, 2, 3}}), Pcm());
  EXPECT_EQ(MixInto(mixer, {}), Pcm());

  const std::string block = test::ToBytes(Pcm{5, 6, 7, 8});
  std::string mixed = "old";
  ASSERT_TRUE(mixer.Mix({&block}, &mixed));
  EXPECT_EQ(test::ToPcm(mixed), (Pcm{5, 6, 7, 8}));
}

TEST(BlockMixer, RefusesMissingBlocksAndMissingPlacesForTheMix) {
  CAudioBlockMixer mixer(2, 2);
  const Pcm samples = {1, 2, 3, 4};
  const AudioBlock block = {samples.data(), 8};
  const AudioBlock empty = {nullptr, 8};
  void* mixed = nullptr;
  int64_t length = 0;
  EXPECT_FALSE(mixer.MixBlocks(&block, 1, nullptr, &length));
  EXPECT_FALSE(mixer.MixBlocks(&block, 1, &mixed, nullptr));
  EXPECT_FALSE(mixer.MixBlocks(nullptr, 1, &mixed, &length));
  EXPECT_FALSE(mixer.MixBlocks(&empty, 1, &mixed, &length));
  EXPECT_EQ(mixed, nullptr);
  EXPECT_EQ(length, 0);
  const std::string bytes = test::ToBytes(samples);
  EXPECT_FALSE(mixer.Mix({&bytes}, nullptr));

  ASSERT_TRUE(mixer.MixBlocks(&block, 1, &mixed, &length));
  EXPECT_EQ(length, 8);
  EXPECT_EQ(Pcm(static_cast<int16_t*>(mixed), static_cast<int16_t*>(mixed) + 4), samples);
  EXPECT_TRUE(mixer.FreeMixed(mixed));
}

TEST(BlockMixer, StepsTheGainByA32ndUntilTheNeededGainIsCloser) {
  // The sum times the gain, truncated and saturated.
  const auto scaled = [](int sum, double gain) { return test::ToSample(static_cast<int32_t>(sum * gain)); };
  CAudioBlockMixer mixer(2, 2);
  // One overloaded block leaves the left gain at 31/32; a slight overload then needs more than one step would give.
  EXPECT_EQ(MixInto(mixer, {{32767, 0, 0, 0}, {32767, 0, 0, 0}}), (Pcm{32767, 0, 0, 0}));
  const double slight = 32767.0 / 33400;
  EXPECT_EQ(MixInto(mixer, {{16700, 0, 3200, 0}, {16700, 0, 0, 0}}),
            (Pcm{scaled(33400, slight), 0, scaled(3200, slight), 0}));

  // Forty full-scale blocks need less than 1/32: 31 steps take the gain down to 1/32, and the next takes what is
  // needed.
  CAudioBlockMixer walker(2, 2);
  const std::vector<Pcm> loud(40, Pcm{32767, 0, 100, 0});
  for (int block = 0; block < 31; ++block) MixInto(walker, loud);
  const double needed = 32767.0 / (40 * 32767);
  EXPECT_EQ(MixInto(walker, loud), (Pcm{scaled(40 * 32767, needed), 0, scaled(4000, needed), 0}));
}

}  // namespace
}  // namespace varadid
