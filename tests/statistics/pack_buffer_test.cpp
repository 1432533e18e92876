/*
 * Fills one buffer through two packers in turn and checks its growth, refused reservations and a
 * string too long to pack.
 */
#include <gtest/gtest.h>
#include <standin/kernel.h>

#include "statistics/anchor_audio_info.h"

namespace varadid {
namespace {

using audioEnginePack::Pack;
using audioEnginePack::PackBuffer;
using Bytes = std::vector<uint8_t>;

Bytes Content(const PackBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.length()}; }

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
    // 70000 exceeds the 65535 of a two-byte length; the size of 2 is counted from where this
    // packer began, behind 4200 bytes.
    second.pushString(std::string(70000, 'x').data(), 70000);
    EXPECT_TRUE(second.failed());
    EXPECT_EQ(second.size(), 2);
  }
  // Counted after the inner scope has destroyed the buffer.
  EXPECT_EQ(standin::LiveObjects("heap block"), 0);
}

}  // namespace
}  // namespace varadid
