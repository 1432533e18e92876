/*
 * Reads a hand-written 48-byte anchor record into its struct, writes it back and compares the
 * bytes, then feeds shortened copies to the same reader.
 */
#include <gtest/gtest.h>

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
  // The bytes 4, 3, 2, 1 read as 0x01020304, since the lowest byte comes first.
  EXPECT_EQ(info.energy, Uint32List{0x01020304});

  PackBuffer buffer;
  Pack pack(buffer);
  info.marshal(pack);
  EXPECT_EQ(Content(buffer), kRecord);
}

TEST(Pack, ACutOrLyingRecordIsHarmless) {
  for (size_t size = 0; size < kRecord.size(); ++size) {
    Bytes bytes(kRecord.begin(), kRecord.begin() + size);
    // Bytes 16 to 19 hold the first list's count, so from size 20 on it claims 4294967295 entries.
    if (size >= 20) std::fill_n(&bytes[16], 4, 0xFF);
    Unpack unpack(bytes.data(), bytes.size());
    AnchorAudioInfo info;
    info.unmarshal(unpack);
    EXPECT_TRUE(unpack.failed());
    // The list may grow with the bytes at hand, not with the claimed count: at size 47 it may hold
    // 12 entries.
    EXPECT_LE(info.isMuted.size(), size / 4 + 1);
  }
}

}  // namespace
}  // namespace varadid
