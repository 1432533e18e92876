#include <gmock/gmock.h>
#include <ogg/ogg.h>
#include <opus.h>

#include <algorithm>
#include <cmath>

#include "codec/ogg_opus_decoder.h"
#include "codec_testing.h"
#include "opus_reference.h"
#include "support/log_capture.h"
#include "support/measures.h"
#include "support/speech.h"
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

/// What the reading library makes of a whole stream, each value v taken to a sample as ⌊32768 v + 0.5⌋ within the
/// 16-bit range.
Pcm ReadWithLibrary(std::string_view stream) {
  const vozerididozirar::FreedBy<OggOpusFile, op_free> reader(op_open_memory(BytesOf(stream), stream.size(), nullptr));
  std::vector<float> values(5760 * 2);
  Pcm pcm;
  for (int samples;
       (samples = op_read_float(reader.get(), values.data(), static_cast<int>(values.size()), nullptr)) > 0;) {
    for (int i = 0; i < 2 * samples; ++i) {
      const double scaled = std::clamp(values[i] * 32768.0, -32768.0, 32767.0);
      pcm.push_back(static_cast<int16_t>(std::floor(scaled + 0.5)));
    }
  }
  return pcm;
}

TEST(OggOpus, RoundsWhatTheLibraryDecodesToTheNearestSample) {
  // Loud enough that the library's values go beyond full scale.
  const Pcm loud = Concat(Duplicate(Square(200, kRateHz, 0.5)), Duplicate(Sine(1000, kRateHz, 0.5, 3)));
  const Packets pages = EncodeAll(*OpenEncoder(kAudioCodecOggOpus), Concat(loud, Duplicate(Silence(kRateHz, 2.5))));
  const Pcm decoded = DecodeAll(*OpenDecoder(kAudioCodecOggOpus), pages);
  ASSERT_GT(decoded.size(), loud.size());
  EXPECT_EQ(Peak(decoded), 32768);
  EXPECT_TRUE(decoded == ReadWithLibrary(Join(pages)));
}

/// The packets of an Ogg stream, read as a peer reads them, with the serial number of each page.
struct OggPackets {
  explicit OggPackets(std::string_view stream) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* const buffer = ogg_sync_buffer(&sync, std::ssize(stream));
    std::copy(stream.begin(), stream.end(), buffer);
    ogg_sync_wrote(&sync, std::ssize(stream));
    ogg_stream_state logical;
    ogg_stream_init(&logical, 0);
    for (ogg_page page; ogg_sync_pageout(&sync, &page) == 1;) {
      serial_numbers.push_back(ogg_page_serialno(&page));
      ogg_stream_pagein(&logical, &page);
      for (ogg_packet packet; ogg_stream_packetout(&logical, &packet) == 1;) {
        packets.emplace_back(reinterpret_cast<const char*>(packet.packet), static_cast<size_t>(packet.bytes));
      }
    }
    ogg_stream_clear(&logical);
    ogg_sync_clear(&sync);
  }

  /// Samples in each audio packet.
  std::vector<int> Durations() const {
    std::vector<int> samples;
    for (size_t i = 2; i < packets.size(); ++i) {
      samples.push_back(
          opus_packet_get_nb_samples(BytesOf(packets[i]), static_cast<opus_int32>(packets[i].size()), kRateHz));
    }
    return samples;
  }

  /// Bits per second of the audio packets, each `frame_samples` long.
  double BitsPerSecond(int frame_samples) const {
    size_t bytes = 0;
    for (size_t i = 2; i < packets.size(); ++i) bytes += packets[i].size();
    return static_cast<double>(bytes) * 8 * kRateHz / (static_cast<double>(packets.size() - 2) * frame_samples);
  }

  std::vector<int> serial_numbers;
  Packets packets;
};

TEST(OggOpus, TellsAPeerItsSettings) {
  const Pcm speech = Speech(kRateHz, 4);  // The library holds back two seconds to decide on.
  const OggPackets stereo(Join(EncodeAll(*OpenEncoder(kAudioCodecOggOpus), Duplicate(speech))));
  EXPECT_THAT(stereo.serial_numbers, testing::Each(0));
  EXPECT_EQ(stereo.serial_numbers.size(), stereo.packets.size());  // Each packet is sent as soon as it is made.
  ASSERT_GT(stereo.packets.size(), 150U);
  // Identification header: version 1, two channels, 48000 Hz, no output gain, one stream of up to two channels.
  const std::string& head = stereo.packets[0];
  ASSERT_EQ(head.size(), 19U);
  EXPECT_EQ(head.substr(0, 10), std::string("OpusHead\x01\x02", 10));
  EXPECT_EQ(head.substr(12, 7), std::string("\x80\xBB\0\0\0\0\0", 7));
  // The comment header leaves room to add tags later.
  EXPECT_THAT(stereo.packets[1], testing::StartsWith("OpusTags"));
  EXPECT_GE(stereo.packets[1].size(), 512U);

  // Each packet as long as the frames it is given, at about the bit rate asked for; a stereo stream may spend more than
  // one channel's most.
  for (const auto& [bit_rate, frame_samples] : {std::pair{100000, 960}, {300000, 2880}}) {
    SCOPED_TRACE(bit_rate);
    const Encoder encoder = OpenEncoder(kAudioCodecOggOpus);
    ASSERT_TRUE(Reconfigure(*encoder, [&](CodecParameter& parameter) {
      parameter.bitRate = bit_rate;
      parameter.frameSamples = frame_samples;
    }));
    const OggPackets changed(Join(EncodeAll(*encoder, Duplicate(speech))));
    EXPECT_EQ(changed.Durations(), std::vector<int>(changed.packets.size() - 2, frame_samples));
    EXPECT_NEAR(changed.BitsPerSecond(frame_samples) / bit_rate, 1, 0.05);
  }
}

TEST(OggOpus, EncodesAsTheLibraryDoesWithItsSettings) {
  // Speech, noise, silence and full-scale clipping; four seconds, since the library holds back two.
  const Pcm speech = Speech(kRateHz, 2);
  const Pcm mono =
      Concat(Concat(speech, WhiteNoise(kRateHz, 1, 8000)), Concat(Silence(kRateHz, 0.5), Square(200, kRateHz, 0.5)));
  for (const auto& [channels, frame_samples, bit_rate, complexity] :
       {std::tuple{2, 480, 40000, 10}, {1, 960, 300000, 10}, {2, 2880, 24000, 3}, {3, 1920, 64000, 10}}) {
    SCOPED_TRACE(testing::Message() << channels << " channels, " << frame_samples << " samples, " << bit_rate);
    const Encoder encoder = OpenEncoder(kAudioCodecOggOpus);
    ASSERT_TRUE(Reconfigure(*encoder, [&](CodecParameter& parameter) {
      parameter.channels = channels;
      parameter.frameSamples = frame_samples;
      parameter.bitRate = bit_rate;
      parameter.complexity = complexity;
    }));
    const Pcm input = channels == 1 ? mono : Duplicate(mono, channels);
    EXPECT_TRUE(Join(EncodeAll(*encoder, input)) ==
                reference::OggOpusStream(input, channels, frame_samples, bit_rate, complexity));
  }
}

TEST(OggOpus, OpensOnceAudioFollowsTheHeadersHoweverTheyAreCut) {
  const Packets pages = TonePages();
  const Decoder decoder = OpenDecoder(kAudioCodecOggOpus);
  std::string pcm;
  EXPECT_FALSE(decoder->DecodeToString(BytesOf(""), 0, pcm));
  EXPECT_FALSE(decoder->DecodeToString(BytesOf(pages[5]), static_cast<int>(pages[5].size()), pcm));
  // A page's fixed header ends with its segment count: enough to tell that it does not begin a stream.
  const std::string later_header = pages[5].substr(0, 27);
  EXPECT_FALSE(decoder->DecodeToString(BytesOf(later_header), static_cast<int>(later_header.size()), pcm));
  const std::string headers_and_junk = pages[0] + "no page";
  EXPECT_FALSE(decoder->DecodeToString(BytesOf(headers_and_junk), static_cast<int>(headers_and_junk.size()), pcm));
  EXPECT_EQ(DecodeOne(*decoder, pages[0]), "");
  EXPECT_EQ(DecodeOne(*decoder, ""), "");  // As the encoder gives while it looks ahead.
  const Pcm expected = DecodeAll(*decoder, Packets(pages.begin() + 1, pages.end()));
  EXPECT_THAT(decoder->GetParameter(), testing::FieldsAre(2, kRateHz, 16, 0, 0, 0, 0, 10, 480, 0, 0, 0));

  const LogCapture log;
  for (const int longest : {1, 40}) {
    decoder->Reset();
    DecodeOne(*decoder, pages[0]);  // Headers that wait for audio, given up by a Reset.
    decoder->Reset();
    EXPECT_TRUE(DecodeAll(*decoder, CutUp(pages, longest)) == expected) << longest;
  }
  EXPECT_FALSE(log.Contains("Hole in data")) << "waiting for the rest of a page is no hole";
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

// The silence passes once through the live stream, also while the library still holds back what it was given.
TEST(OggOpus, PutsItsSilenceFrameIntoTheStreamOnce) {
  const Pcm tone = Duplicate(Sine(1000, kRateHz, 2.5));
  const Pcm zeros(kFrameBytes / 2);
  for (const size_t before : {size_t{10}, size_t{230}}) {
    SCOPED_TRACE(before);
    const PcmView start = PcmView(tone).first(before * zeros.size());
    const PcmView rest = PcmView(tone).subspan(start.size());
    const Encoder encoder = OpenEncoder(kAudioCodecOggOpus);
    const Encoder plain = OpenEncoder(kAudioCodecOggOpus);
    std::string stream = Join(EncodeAll(*encoder, start));
    std::string expected = Join(EncodeAll(*plain, start));
    std::string silence;
    const bool made = encoder->GetSilenceFrameToString(silence);
    EXPECT_EQ(made, !silence.empty());
    if (made) stream += silence;
    expected += Join(EncodeAll(*plain, zeros));
    EXPECT_TRUE(stream + Join(EncodeAll(*encoder, rest)) == expected + Join(EncodeAll(*plain, rest)));
  }
}

TEST(OggOpus, TakesOnlyWholeFramesOfAKnownDuration) {
  const Encoder encoder = OpenEncoder(kAudioCodecOggOpus);
  const Pcm frame(kFrameBytes);
  std::string pages;
  EXPECT_FALSE(encoder->EncodeToString(frame.data(), kFrameBytes - 2, pages));
  for (const auto& [samples, known] : {std::pair{120, false}, {0, false}, {1440, false}, {240, true}, {960, true}}) {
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
