/*
 * Drives the Opus encoder and decoder through the common codec interface and compares their
 * packets with the library's own, or their output with known frame sizes. Unless a test says
 * otherwise, sound is 48000 Hz stereo in 20 ms frames. New settings do not reach the library when
 * they are set but at a later Init or Reset, and several tests depend on that order. Lengths
 * passed to the codec are bytes, whereas positions in a Pcm count 16-bit values.
 */
#include <gmock/gmock.h>
#include <opus.h>

#include <thread>

#include "codec_testing.h"
#include "opus_reference.h"
#include "support/log_capture.h"
#include "support/speech.h"

namespace varadid {
namespace {

using namespace test;

constexpr int kRateHz = 48000;
// 20 ms of stereo: 960 samples, two channels, two bytes each. In a Pcm this is 1920 values.
constexpr int kFrameBytes = 3840;

Pcm Tone(double seconds) { return Duplicate(Sine(1000, kRateHz, seconds)); }

TEST(Opus, DecodesEveryPacketByItselfHoweverShort) {
  const Pcm signal = Concat(Concat(Tone(0.2), Duplicate(Silence(kRateHz, 0.6))), Tone(0.2));
  const Packets packets = EncodeAll(*OpenEncoder(kAudioCodecOpus), signal);
  // The silence has to yield packets of three bytes, or the short ones that the test is about
  // would not be tried.
  ASSERT_THAT(packets, testing::Contains(testing::SizeIs(3)));
  const Decoder decoder = OpenDecoder(kAudioCodecOpus);
  for (const std::string& packet : packets) EXPECT_EQ(std::ssize(DecodeOne(*decoder, packet)), kFrameBytes);

  const LogCapture log;
  EXPECT_EQ(DecodeOne(*decoder, ""), "");
  EXPECT_EQ(DecodeOne(*decoder, std::string(5000, '\xFF')), "");
  EXPECT_EQ(log.Count("error decoding frame: "), 1);
}

TEST(Opus, AppendsAConcealedFrameToWhatIsThere) {
  const Decoder decoder = OpenDecoder(kAudioCodecOpus);
  DecodeAll(*decoder, EncodeAll(*OpenEncoder(kAudioCodecOpus), Tone(0.1)));
  std::string out(100 + kFrameBytes, 'k');
  // Tells the decoder where to append and comes back as the new end: 100 becomes 3940. The buffer
  // has room for exactly that one frame.
  int bytes = 100;
  ASSERT_TRUE(decoder->DecodeLoss(out.data(), &bytes));
  EXPECT_EQ(bytes, 100 + kFrameBytes);
  ASSERT_TRUE(decoder->DecodeLossToString(out));
  EXPECT_EQ(std::ssize(out), 100 + 2 * kFrameBytes);
  EXPECT_THAT(out, testing::StartsWith(std::string(100, 'k')));
}

TEST(Opus, KeepsSurplusInputAndPadsOnlyWhatIsMissing) {
  const Pcm input = Tone(0.05);  // Two frames and a half.
  const Packets expected = EncodeAll(*OpenEncoder(kAudioCodecOpus), Concat(input, Pcm(kFrameBytes / 4)));
  const Encoder encoder = OpenEncoder(kAudioCodecOpus);
  Packets packets(3);
  std::string refused = "what was there";
  // Two frames go in but one packet comes out; the second frame stays in the encoder.
  EXPECT_TRUE(encoder->EncodeToString(input.data(), 2 * kFrameBytes, packets[0]));
  // A hundred frames at once are refused as a whole: the output is emptied and the frame held back
  // stays, as the comparison at the end shows.
  EXPECT_FALSE(encoder->EncodeToString(Tone(2).data(), 100 * kFrameBytes, refused));
  EXPECT_EQ(refused, "");
  // Value 3840 is byte 7680, where the third frame starts. The packet made here is that of the
  // second frame, held back since the first call, and the new half frame waits.
  EXPECT_TRUE(encoder->EncodeToString(&input[kFrameBytes], kFrameBytes / 2, packets[1]));
  // With no new input the remaining half frame is filled up with silence, 960 values.
  EXPECT_TRUE(encoder->EncodeToString(nullptr, 0, packets[2]));
  EXPECT_TRUE(packets == expected);
}

double BitsPerSecond(const Packets& packets) {
  size_t bytes = 0;
  for (const std::string& packet : packets) bytes += packet.size();
  return static_cast<double>(bytes) * 8 / (static_cast<double>(packets.size()) * 0.02);
}

// What a peer sees of each packet: 20 ms in one frame, and two channels even where one would do at a low rate.
TEST(Opus, SpendsTheBitRateItIsSetToFromTheNextReset) {
  const Pcm speech = Duplicate(Speech(kRateHz, 2));
  for (const auto& [asked, kept] : {std::pair{8000, 16384}, {24000, 24000}, {96000, 96000}, {1000000, 262144}}) {
    SCOPED_TRACE(asked);
    const Encoder encoder = OpenEncoder(kAudioCodecOpus);
    const int initial = encoder->GetParameter().bitRate;
    // GetParameter shows the new rate at once, while the packets keep to the initial one until
    // Reset.
    encoder->SetEncBitRate(asked);
    EXPECT_EQ(encoder->GetParameter().bitRate, kept);
    // Variable bit rate: two seconds of speech come within 4% of the target, and 262144 bit/s a little over it.
    EXPECT_NEAR(BitsPerSecond(EncodeAll(*encoder, speech)) / initial, 1, 0.05);
    encoder->Reset();
    const Packets packets = EncodeAll(*encoder, speech);
    EXPECT_NEAR(BitsPerSecond(packets) / kept, 1, 0.05);
    for (const std::string& packet : packets) {
      ASSERT_EQ(opus_packet_get_nb_channels(BytesOf(packet)), 2);
      ASSERT_EQ(opus_packet_get_nb_frames(BytesOf(packet), static_cast<opus_int32>(packet.size())), 1);
      ASSERT_EQ(opus_packet_get_samples_per_frame(BytesOf(packet), kRateHz), kRateHz / 50);
    }
  }
}

/// Speech, noise, a tone near the last bit, full-scale clipping, with the channels apart.
Pcm VariedStereo(double seconds) {
  const Pcm left = Concat(Concat(Speech(kRateHz, seconds / 2), WhiteNoise(kRateHz, seconds / 4, 8000)),
                          Concat(Sine(3000, kRateHz, seconds / 8, 2), Square(200, kRateHz, seconds / 8)));
  return Interleave(left, Delay(Scale(left, 0.7), 48));
}

TEST(Opus, EncodesAsTheLibraryDoesWithItsSettings) {
  const Pcm input = VariedStereo(2);
  const Encoder encoder = OpenEncoder(kAudioCodecOpus);
  EXPECT_TRUE(EncodeAll(*encoder, input) == reference::OpusPackets(input, 48000));
  const Encoder slower = OpenEncoder(kAudioCodecOpus);
  slower->SetEncBitRate(20000);
  slower->Reset();
  EXPECT_TRUE(EncodeAll(*slower, input) == reference::OpusPackets(input, 20000));
}

TEST(Opus, KeepsTheFormatOfItsFirstInit) {
  const Encoder encoder = OpenEncoder(kAudioCodecOpus);
  const Decoder decoder = OpenDecoder(kAudioCodecOpus);
  CodecParameter mono = encoder->GetParameter();
  mono.channels = 1;
  mono.sampleRate = 16000;
  mono.frameSamples = 320;
  const Decoder mono_decoder(CreateAudioDecoder(kAudioCodecOpus));
  // The control: the same mono settings do count when they come before the first Init, giving 320
  // samples of two bytes, or 640.
  EXPECT_TRUE(mono_decoder->SetParameter(mono) && mono_decoder->Init());
  decoder->SetParameter(mono);
  decoder->Reset();
  ASSERT_TRUE(Reconfigure(*encoder, [](CodecParameter& parameter) { parameter.channels = 1; }));

  std::string packet;
  // A whole stereo frame is still taken and comes back at its old size, although both codecs have
  // since been told mono.
  ASSERT_TRUE(encoder->EncodeToString(Tone(0.02).data(), kFrameBytes, packet));
  EXPECT_EQ(std::ssize(DecodeOne(*decoder, packet)), kFrameBytes);
  EXPECT_EQ(std::ssize(DecodeOne(*mono_decoder, packet)), 640);
}

// The frame duration that Init gives the library is the one that GetParameter last worked out from the frame size.
TEST(Opus, PacketsLastAsLongAsTheFramesOnceTheirDurationIsKnown) {
  struct Case {
    int frame_samples;
    bool asked;      // Whether GetParameter came between SetParameter and Init.
    int per_packet;  // 0: every frame is refused.
  };
  constexpr Case kCases[] = {
      {120, true, 120},   {240, true, 240},   {480, true, 480}, {960, true, 960},
      {1920, true, 1920}, {2880, true, 2880}, {130, true, 120},  // 2 ms, taken for 2.5.
      {600, true, 0},                                            // No packet lasts 12.5 ms.
      {480, false, 0},     // Shorter than the 20 ms that the library still expects,
      {1920, false, 960},  // or longer: the rest waits for the next call.
  };

  const Pcm tone = Tone(0.12);
  for (const auto& [frame_samples, asked, per_packet] : kCases) {
    SCOPED_TRACE(testing::Message() << frame_samples << " samples, " << (asked ? "asked" : "not asked"));
    const Encoder encoder(CreateAudioEncoder(kAudioCodecOpus));
    CodecParameter parameter = encoder->GetParameter();
    parameter.frameSamples = frame_samples;
    ASSERT_TRUE(encoder->SetParameter(parameter));
    // Called for its effect alone: without it Init would still use 20 ms.
    if (asked) encoder->GetParameter();
    ASSERT_TRUE(encoder->Init());
    ASSERT_EQ(encoder->GetFrameBytes(), 4 * frame_samples);
    // One frame is 2 · frame_samples values because of the two channels; 0.12 s holds two of the
    // longest, 2880 samples each.
    for (size_t at = 0; at + 2 * frame_samples <= tone.size(); at += 2 * frame_samples) {
      std::string packet;
      ASSERT_EQ(encoder->EncodeToString(&tone[at], 4 * frame_samples, packet), per_packet > 0) << at;
      if (per_packet > 0) {
        ASSERT_EQ(opus_packet_get_nb_samples(BytesOf(packet), static_cast<opus_int32>(packet.size()), kRateHz),
                  per_packet);
      }
    }
  }
}

TEST(Opus, FailsOnSettingsThatMakeNoSense) {
  const Decoder decoder(CreateAudioDecoder(kAudioCodecOpus));
  CodecParameter format = decoder->GetParameter();
  format.sampleRate = 44100;
  // SetParameter accepts the rate that Init then refuses, and a later Init with a good rate
  // succeeds on the same object.
  EXPECT_TRUE(decoder->SetParameter(format));
  EXPECT_FALSE(decoder->Init());
  format.sampleRate = kRateHz;
  decoder->SetParameter(format);
  EXPECT_TRUE(decoder->Init());  // It tries again.

  const Encoder encoder(CreateAudioEncoder(kAudioCodecOpus));
  EXPECT_FALSE(Reconfigure(*encoder, [](CodecParameter& parameter) { parameter.sampleRate = 44100; }));
  // Sizes without a usable frame give 0 bytes and refuse to encode; four times 2000000000 would
  // not even fit in 32 bits. 1001 samples are about 20.85 ms and work: the 3840 bytes given fall
  // short of 4004 and are padded.
  for (const int frame_samples : {0, -1, 1001, 2000000000}) {
    ASSERT_TRUE(Reconfigure(*encoder, [&](CodecParameter& parameter) {
      parameter.sampleRate = kRateHz;
      parameter.frameSamples = frame_samples;
    }));
    encoder->GetParameter();
    encoder->Reset();
    EXPECT_EQ(encoder->GetFrameBytes(), frame_samples == 1001 ? 4 * 1001 : 0) << frame_samples;
    std::string packet;
    EXPECT_EQ(encoder->EncodeToString(Tone(0.02).data(), kFrameBytes, packet), frame_samples == 1001) << frame_samples;
  }
}

TEST(Opus, SharesOneSilenceFrameBetweenThreads) {
  // Sized up front, since the threads hold references to the elements.
  Packets frames(4);
  std::vector<std::thread> threads;
  for (std::string& frame : frames) {
    // The length is computed on the starting thread, before the new thread is added, giving 0,
    // 0.02, 0.04 and 0.06 s. Reading threads.size() inside the new thread would race with the
    // loop.
    threads.emplace_back([&frame, seconds = 0.02 * threads.size()] {
      const Encoder encoder = OpenEncoder(kAudioCodecOpus);
      EncodeAll(*encoder, Tone(seconds));  // So that each would make a different one.
      EXPECT_TRUE(encoder->GetSilenceFrameToString(frame));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(frames, testing::Each(frames[0]));
  EXPECT_EQ(std::ssize(DecodeOne(*OpenDecoder(kAudioCodecOpus), frames[0])), kFrameBytes);
}

}  // namespace
}  // namespace varadid
