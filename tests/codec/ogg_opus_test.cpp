#include <gmock/gmock.h>

#include "codec/ogg_opus_decoder.h"
#include "codec_testing.h"
#include "support/measures.h"
#include "system/freed_by.h"

namespace varadid {
namespace {

using namespace test;

constexpr int kRateHz = 48000;
constexpr int kFrameBytes = 1920;

/// The headers, then half a second of a tone, a page each 10 ms.
Packets TonePages() { return EncodeAll(*OpenEncoder(kAudioCodecOggOpus), Duplicate(Sine(1000, kRateHz, 2.5))); }

TEST(OggOpus, IsAStreamThatOtherProgramsRead) {
  const Packets pages = TonePages();
  const Pcm ours = DecodeAll(*OpenDecoder(kAudioCodecOggOpus), pages);
  const Pcm theirs = DecodeWithProgram("opusdec --quiet --no-dither in out", Join(pages));
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_GT(SnrDb(theirs, ours), 70);
}

TEST(OggOpus, OpensOnceAudioFollowsTheHeadersHoweverTheyAreCut) {
  const Packets pages = TonePages();
  const Decoder decoder = OpenDecoder(kAudioCodecOggOpus);
  std::string pcm;
  EXPECT_FALSE(decoder->DecodeToString(BytesOf(""), 0, pcm));
  EXPECT_FALSE(decoder->DecodeToString(BytesOf(pages[5]), static_cast<int>(pages[5].size()), pcm));
  EXPECT_EQ(DecodeOne(*decoder, pages[0]), "");
  EXPECT_EQ(DecodeOne(*decoder, ""), "");  // As the encoder gives while it looks ahead.
  const Pcm expected = DecodeAll(*decoder, Packets(pages.begin() + 1, pages.end()));
  EXPECT_THAT(decoder->GetParameter(), testing::FieldsAre(2, kRateHz, 16, 0, 0, 0, 0, 10, 480, 0, 0, 0));

  for (const int longest : {1, 40}) {
    decoder->Reset();
    EXPECT_TRUE(DecodeAll(*decoder, CutUp(pages, longest)) == expected) << longest;
  }
}

TEST(OggOpus, CarriesOnAfterALostPageAndARefusedOne) {
  const Packets pages = TonePages();
  const Decoder decoder = OpenDecoder(kAudioCodecOggOpus);
  DecodeAll(*decoder, Packets(pages.begin(), pages.begin() + 10));
  EXPECT_EQ(DecodeOne(*decoder, ""), std::string(kFrameBytes, '\0'));
  const std::string flood(1000000, 'x');
  std::string pcm;
  EXPECT_FALSE(decoder->DecodeToString(BytesOf(flood), static_cast<int>(flood.size()), pcm));

  const Pcm left = Channel(DecodeAll(*decoder, Packets(pages.begin() + 11, pages.end())), 0);
  ASSERT_GT(std::ssize(left), kRateHz / 4);
  EXPECT_NEAR(FitSine(left, 1000, kRateHz).amplitude, 10000, 1000);
}

TEST(OggOpus, KeepsSurroundPacketsWithinTheStatedRoom) {
  constexpr int kChannels = 6;
  const Encoder encoder = OpenEncoder(kAudioCodecOggOpus);
  ASSERT_TRUE(Reconfigure(*encoder, [](CodecParameter& parameter) {
    parameter.channels = kChannels;
    parameter.frameSamples = 2880;
    parameter.complexity = 0;
  }));
  const Decoder decoder = OpenDecoder(kAudioCodecOggOpus);
  size_t largest = 0;
  for (const std::string& page : EncodeAll(*encoder, Duplicate(Sine(500, kRateHz, 2.4), kChannels))) {
    largest = std::max(largest, DecodeOne(*decoder, page).size());
  }
  EXPECT_EQ(largest, size_t{kMaxOpusDecodedBytes});
  EXPECT_EQ(decoder->GetParameter().channels, kChannels);
}

TEST(OggOpus, TakesOnlyWholeFramesOfAKnownDuration) {
  const Encoder encoder = OpenEncoder(kAudioCodecOggOpus);
  const Pcm frame(kFrameBytes);
  std::string pages;
  EXPECT_FALSE(encoder->EncodeToString(frame.data(), kFrameBytes - 2, pages));
  for (const auto& [samples, known] : {std::pair{120, false}, {0, false}, {1440, false}, {960, true}}) {
    EXPECT_EQ(Reconfigure(*encoder, [&](CodecParameter& parameter) { parameter.frameSamples = samples; }), known);
  }
  ASSERT_TRUE(encoder->EncodeToString(frame.data(), 2 * kFrameBytes, pages));
  EXPECT_THAT(pages, testing::HasSubstr("OpusHead"));
  EXPECT_FALSE(Reconfigure(*encoder, [](CodecParameter& parameter) { parameter.channels = 0; }));
}

TEST(OggOpusLossSimulator, ConcealsTheShareItIsAskedTo) {
  const std::string stream = Join(TonePages());
  const auto decode = [&](float loss_percent) {
    OggOpusLossSimulator simulator(loss_percent);
    const vozerididozirar::FreedBy<OggOpusFile, op_free> reader(
        op_open_memory(BytesOf(stream), stream.size(), nullptr));
    op_set_decode_callback(reader.get(), OggOpusLossSimulator::Decode, &simulator);
    Pcm frame(kFrameBytes / 2);
    for (int packet = 0; packet < 20; ++packet) EXPECT_GT(op_read(reader.get(), frame.data(), 960, nullptr), 0);
    return Peak(frame);
  };
  EXPECT_GT(decode(0), 9000);
  EXPECT_LE(decode(100), 2);
}

}  // namespace
}  // namespace varadid
