#include <gtest/gtest.h>
#include <standin/kernel.h>

#include "statistics/anchor_audio_info.h"

namespace varadid {
namespace {

using audioEnginePack::Pack;
using audioEnginePack::PackBuffer;
using audioEnginePack::Unpack;
using Bytes = std::vector<uint8_t>;

// clang-format off
const Bytes kRecord = {1, 0, 0, 0, 0, 0, 0, 0,  10, 0, 0, 0,  0x2C, 1, 0, 0,  // Stream 1, second 10, 300 ms.
                       2, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,                  // Muted: 0, 1.
                       0, 0, 0, 0,  0, 0, 0, 0,
                       1, 0, 0, 0,  4, 3, 2, 1,                               // Energy.
                       0, 0, 0, 0};
// clang-format on

Bytes Content(const PackBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.length()}; }

TEST(Pack, TheAnchorRecordHasItsWireFormat) {
  AnchorAudioInfo info;
  Unpack unpack(kRecord.data(), kRecord.size());
  info.unmarshal(unpack);
  EXPECT_FALSE(unpack.failed());
  EXPECT_EQ(std::tuple(info.streamId, info.endTime, info.delayMs), std::tuple(1, 10, 300));
  EXPECT_EQ(info.isMuted, (Uint32List{0, 1}));
  EXPECT_EQ(info.energy, Uint32List{0x01020304});

  PackBuffer buffer;
  Pack pack(buffer);
  info.marshal(pack);
  EXPECT_EQ(Content(buffer), kRecord);
}

TEST(Pack, ACutOrLyingRecordIsHarmless) {
  for (size_t size = 0; size < kRecord.size(); ++size) {
    Bytes bytes(kRecord.begin(), kRecord.begin() + size);
    if (size >= 20) std::fill_n(&bytes[16], 4, 0xFF);
    Unpack unpack(bytes.data(), bytes.size());
    AnchorAudioInfo info;
    info.unmarshal(unpack);
    EXPECT_TRUE(unpack.failed());
    EXPECT_LE(info.isMuted.size(), size / 4 + 1);
  }
}

TEST(Pack, GrowsByPagesAndFlagsWhatDoesNotFit) {
  {
    PackBuffer buffer;
    Pack pack(buffer);
    const Bytes bytes(4000, 7);
    pack.pushBytes(bytes.data(), 4000).pushBytes(bytes.data(), 200);
    EXPECT_EQ(buffer.pages(), 2);
    EXPECT_FALSE(buffer.reserve(256 << 20));
    EXPECT_FALSE(buffer.reserve(UINT32_MAX));
    EXPECT_EQ(Content(buffer), Bytes(4200, 7));
    EXPECT_FALSE(pack.failed());

    Pack second(buffer);
    second.pushString(std::string(70000, 'x').data(), 70000);
    EXPECT_TRUE(second.failed());
    EXPECT_EQ(second.size(), 2);
  }
  EXPECT_EQ(standin::LiveObjects("heap block"), 0);
}

}  // namespace
}  // namespace varadid
