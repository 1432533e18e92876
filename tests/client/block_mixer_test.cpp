#include <gtest/gtest.h>
#include <ravoaudio/ravoaudio.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/signals.h"

namespace varadid {
namespace {

using test::Pcm;

/// Mixes blocks of two stereo frames.
class BlockMixerTest : public testing::Test {
 protected:
  ~BlockMixerTest() override { mixer_->Destroy(); }

  /// Empty when the mixer refuses.
  Pcm Mix(const std::vector<Pcm>& inputs) {
    std::vector<AudioBlock> blocks;
    for (const Pcm& input : inputs) blocks.push_back({input.data(), 2 * std::ssize(input)});
    void* mixed = nullptr;
    int64_t length = 0;
    if (!mixer_->MixBlocks(blocks.data(), static_cast<uint32_t>(blocks.size()), &mixed, &length)) return {};
    Pcm result = test::ToPcm({static_cast<const char*>(mixed), static_cast<size_t>(length)});
    EXPECT_TRUE(mixer_->FreeMixed(mixed));
    return result;
  }

  /// Mixes `left_level` with itself, and reads the left channel's gain in 32nds off a second, quiet frame.
  int GainAfterMixing(int16_t left_level) {
    const Pcm mixed = Mix({{left_level, 100, 3200, 0}, {left_level, 200, 0, 0}});
    EXPECT_EQ(mixed[1], 300) << "the right channel has a gain of its own";
    EXPECT_EQ(mixed[0], test::ToSample(2 * left_level * (mixed[2] / 100) / 32));
    return mixed[2] / 100;
  }

  IAudioBlockMixer* const mixer_ = CreateAudioBlockMixer(2, 2);
};

TEST_F(BlockMixerTest, SumsExactlyWhileTheSumFits) {
  EXPECT_EQ(Mix({{30000, -30000, 1, 0}, {30000, -2768, 2, 0}, {-27233, 0, 3, 0}}), (Pcm{32767, -32768, 6, 0}));

  std::string first = test::ToBytes(Pcm{1, 2, 3, 4});
  const std::string second = test::ToBytes(Pcm{10, 20, 30, 40});
  ASSERT_TRUE(mixer_->Mix({&first, &second}, &first));
  EXPECT_EQ(test::ToPcm(first), (Pcm{11, 22, 33, 44}));
}

TEST_F(BlockMixerTest, WalksTheGainDownUnderOverloadAndBackUp) {
  for (int16_t full_scale : {32767, -32768}) {
    for (int gain = 31; gain >= 16; --gain) EXPECT_EQ(GainAfterMixing(full_scale), gain);
    EXPECT_EQ(GainAfterMixing(full_scale), 17);
    EXPECT_EQ(GainAfterMixing(full_scale), 16);

    EXPECT_EQ(Mix({{1000, 1000, 1000, 1000}}), Pcm(4, 1000)) << "a single block bypasses the gain";

    for (int gain = 17; gain <= 32; ++gain) EXPECT_EQ(GainAfterMixing(0), gain);
    EXPECT_EQ(GainAfterMixing(0), 32);
  }
}

TEST_F(BlockMixerTest, RefusesBlocksOfAnotherSize) {
  EXPECT_EQ(Mix({}), Pcm());
  EXPECT_EQ(Mix({Pcm(4), Pcm(3)}), Pcm());
  EXPECT_EQ(Mix({Pcm(5)}), Pcm());
  EXPECT_FALSE(mixer_->FreeMixed(nullptr));

  const std::string block(8, 1);
  std::string output = "kept";
  EXPECT_FALSE(mixer_->Mix({&block, &output}, &output));
  EXPECT_FALSE(mixer_->Mix({&block, nullptr}, &output));
  IAudioBlockMixer* nonsense = CreateAudioBlockMixer(-2, -2);
  EXPECT_FALSE(nonsense->Mix({&block, &block}, &output));
  nonsense->Destroy();
  EXPECT_EQ(output, "kept");
}

}  // namespace
}  // namespace varadid
