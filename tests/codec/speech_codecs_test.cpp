/*
 * Holds the speech codec's encoder and decoder interface to the bare engine: most expected packets
 * and samples come from SpeechEncoder and SpeechDecoder run with the same settings, the rest from
 * a second, new encoder. A frame is 20 ms at 16 kHz, which is 320 samples or 640 bytes. PCM
 * lengths at the interface are in bytes, those of the engine helpers in samples.
 */
#include <gmock/gmock.h>

#include "codec_testing.h"
#include "speech/speech_testing.h"
#include "support/measures.h"
#include "support/speech.h"

namespace varadid {
namespace {

using namespace test;

TEST(SpeechCodecType, DeliversEveryFrameOfALongPacketAndThenTheNextPacket) {
  SpeechEncoder encoder;
  encoder.control.packetSamples = 960;
  const std::vector<SpeechPacket> packets = encoder.EncodeAll(Speech(16000, 0.6));
  const Pcm expected = SpeechDecoder().DecodeAll(packets);

  const Decoder to_strings = OpenDecoder(kAudioCodecSpeech);
  const Decoder to_buffers = OpenDecoder(kAudioCodecSpeech);
  std::string appended;
  for (size_t i = 0; i < packets.size(); ++i) {
    const int length = static_cast<int>(packets[i].size());
    EXPECT_TRUE(to_strings->DecodeToString(packets[i].data(), length, appended));
    Pcm frame(320);
    int bytes = 0;
    // Only the first 320 of the packet's 960 samples come out here, yet packet i + 1 must still
    // begin like expected[960 * (i + 1)]. The decoder has to take its state through the other two
    // frames first.
    EXPECT_TRUE(to_buffers->Decode(packets[i].data(), length, frame.data(), &bytes));
    EXPECT_EQ(bytes, 640);
    EXPECT_THAT(frame, testing::ElementsAreArray(&expected[960 * i], 320));
  }
  EXPECT_TRUE(ToPcm(appended) == expected);

  // A packet that breaks off in its last frame adds nothing; a loss replaces what is there.
  EXPECT_FALSE(to_strings->DecodeToString(packets[5].data(), static_cast<int>(packets[5].size()) - 8, appended));
  EXPECT_FALSE(to_strings->DecodeToString(packets[5].data(), 0, appended));
  EXPECT_EQ(appended.size(), 2 * expected.size());
  EXPECT_TRUE(to_strings->DecodeLossToString(appended));
  EXPECT_EQ(appended.size(), 640U);
}

TEST(SpeechCodecType, KeepsRateAndComplexityOverAReset) {
  const Pcm speech = Speech(16000, 0.4);
  const auto expected = [&](int bit_rate, int complexity) {
    SpeechEncoder encoder(16000, bit_rate);
    encoder.control.complexity = complexity;
    Packets packets;
    for (const SpeechPacket& packet : encoder.EncodeAll(speech)) packets.emplace_back(packet.begin(), packet.end());
    return packets;
  };
  const Encoder encoder(CreateAudioEncoder(kAudioCodecSpeech));
  encoder->SetEncBitRate(30000);  // Too early.
  // The first reset starts from 18000 bit/s and complexity 1. Settings made after it wait for the
  // next reset, which holds 200000 and 5 to 100000 and 2.
  encoder->Reset();
  EXPECT_TRUE(EncodeAll(*encoder, speech) == expected(18000, 1));

  encoder->SetEncBitRate(200000);
  encoder->SetComplexity(5);
  EXPECT_EQ(encoder->GetParameter().bitRate, 18000);
  encoder->Reset();
  EXPECT_TRUE(EncodeAll(*encoder, speech) == expected(100000, 2));
}

TEST(SpeechCodecType, FillsAShortFrameUpAndRefusesALongOne) {
  const Pcm half = Vowel(50, 160);
  const Encoder encoder = OpenEncoder(kAudioCodecSpeech);
  std::string packet = "left over";
  EXPECT_FALSE(encoder->EncodeToString(Pcm(321).data(), 641, packet));
  EXPECT_EQ(packet, "");
  packet = "left over";
  EXPECT_TRUE(encoder->EncodeToString(half.data(), 320, packet));
  // The other side is a new encoder's first packet, so the refused call above must have left no
  // trace in this one's state.
  EXPECT_EQ(packet, EncodeAll(*OpenEncoder(kAudioCodecSpeech), Concat(half, Pcm(160)))[0]);

  ASSERT_TRUE(OpenEncoder(kAudioCodecSpeech)->GetSilenceFrameToString(packet));
  EXPECT_LT(Peak(ToPcm(DecodeOne(*OpenDecoder(kAudioCodecSpeech), packet))), 10);
}

}  // namespace
}  // namespace varadid
