#include <gmock/gmock.h>

#include <array>

#include "codec/adts_header.h"
#include "codec_testing.h"
#include "support/measures.h"

namespace varadid {
namespace {

using namespace test;

constexpr int kRateHz = 44100;
constexpr int kLcFrameBytes = 4096;

Packets LcFrames(double seconds) {
  return EncodeAll(*OpenEncoder(kAudioCodecAacLc), Duplicate(WhiteNoise(kRateHz, seconds)));
}

TEST(Aac, DecodesAtEveryBitRateThatItAllows) {
  const Pcm tone = Duplicate(Sine(1000, kRateHz, 0.8));
  for (const auto& [type, asked, allowed] : std::vector<std::array<int, 3>>{{kAudioCodecAacEld, 0, 16384},
                                                                            {kAudioCodecAacEld, 40000, 40000},
                                                                            {kAudioCodecAacEld, 128000, 128000},
                                                                            {kAudioCodecAacEld, 10000000, 589824},
                                                                            {kAudioCodecHeAac, 0, 16384},
                                                                            {kAudioCodecHeAac, 10000000, 131072},
                                                                            {kAudioCodecAacLc, 1000, 98304},
                                                                            {kAudioCodecAacLc, 10000000, 524288}}) {
    SCOPED_TRACE(testing::Message() << "type " << type << " at " << allowed);
    const Encoder encoder = OpenEncoder(type);
    encoder->SetEncBitRate(asked);
    EXPECT_EQ(encoder->GetParameter().bitRate, allowed);
    encoder->Reset();
    const Pcm left = Channel(DecodeAll(*OpenDecoder(type), EncodeAll(*encoder, tone)), 0);
    const PcmView settled = Between(left, kRateHz, 0.4);
    EXPECT_NEAR(DominantFrequency(settled, kRateHz), 1000, 4);
    EXPECT_NEAR(GainDb(tone, settled), 0, 1);
  }
}

TEST(Aac, ChangesItsBitRateOnlyAtReset) {
  const Pcm noise = Duplicate(WhiteNoise(kRateHz));
  const Encoder encoder = OpenEncoder(kAudioCodecAacLc);
  encoder->SetEncBitRate(100000);
  EXPECT_NEAR(Join(EncodeAll(*encoder, noise)).size() * 8.0, 192000, 12000);
  encoder->Reset();
  EXPECT_NEAR(Join(EncodeAll(*encoder, noise)).size() * 8.0, 100000, 12000);
}

TEST(Aac, FillsAShortFrameWithSilence) {
  const Pcm half = Counter(kLcFrameBytes / 4);
  const Pcm padded = Concat(half, Pcm(half.size()));
  const Encoder encoder = OpenEncoder(kAudioCodecAacLc);
  const Encoder reference = OpenEncoder(kAudioCodecAacLc);
  for (int frame = 0; frame < 4; ++frame) {
    std::string packet;
    ASSERT_TRUE(encoder->EncodeToString(half.data(), kLcFrameBytes / 2, packet));
    EXPECT_TRUE(packet == Join(EncodeAll(*reference, padded)));
  }
}

TEST(Aac, DecodesAllFramesIntoAStringHoweverTheyAreCut) {
  const Packets frames = LcFrames(1);
  const Pcm expected = DecodeAll(*OpenDecoder(kAudioCodecAacLc), frames);
  EXPECT_TRUE(DecodeAll(*OpenDecoder(kAudioCodecAacLc), {Join(frames)}) == expected);
  EXPECT_TRUE(DecodeAll(*OpenDecoder(kAudioCodecAacLc), CutUp(frames, 300)) == expected);
}

TEST(Aac, DecodesOneFrameIntoABufferAndNeverOverrunsIt) {
  const Packets frames = LcFrames(3);
  const Decoder decoder = OpenDecoder(kAudioCodecAacLc);
  std::vector<char> pcm(kMaxAacDecodedBytes);
  const auto decode = [&](const std::string& packet) {
    int bytes = -1;
    const bool decoded = decoder->Decode(BytesOf(packet), static_cast<int>(packet.size()), pcm.data(), &bytes);
    return std::pair(decoded, bytes);
  };
  EXPECT_EQ(decode(""), std::pair(true, 0));
  EXPECT_EQ(decode(frames[0].substr(0, 20)), std::pair(false, 0));
  EXPECT_EQ(decode(frames[0].substr(20) + frames[1]), std::pair(true, kLcFrameBytes));
  EXPECT_EQ(std::ssize(DecodeOne(*decoder, frames[2])), 2 * kLcFrameBytes);
  EXPECT_EQ(decode(Join(frames)), std::pair(false, 0));
}

TEST(AdtsHeader, MatchesWhatTheEncoderWrites) {
  const std::string frame = LcFrames(0.2).back();
  std::array<uint8_t, kAdtsHeaderBytes> header{};
  BuildAdtsHeader(header, kRateHz, 2);
  SetAdtsPayloadLength(header, 8000);
  SetAdtsPayloadLength(header, static_cast<int>(frame.size() - kAdtsHeaderBytes));
  const uint8_t* const written = BytesOf(frame);
  // The encoder may name either MPEG version, and states its real buffer fullness.
  EXPECT_THAT(header, testing::ElementsAre(0xFF, 0xF1, written[2], written[3], written[4], written[5] | 0x1F, 0xFC));

  for (const auto& [rate_hz, index] : {std::pair{96000, 0}, {47000, 3}, {46999, 4}, {7000, 11}, {6999, 12}}) {
    EXPECT_EQ(BuildAdtsHeader(header, rate_hz, 6), 0x41 | index << 2) << rate_hz;
  }
}

}  // namespace
}  // namespace varadid
