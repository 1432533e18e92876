/*
 * Runs synthetic vowels, speech and noise through SpeechEncoder, hands the packets to
 * SpeechDecoder whole, cut, damaged or emptied, and judges the samples by gain, SNR, correlation
 * or exact equality. An empty packet stands for a lost one throughout. A decoder carries state
 * from packet to packet, so variants are compared from decoders that have first taken in the same
 * packets. The redundancy test also keeps one encoder and one decoder running while the settings
 * change.
 */
#include <gmock/gmock.h>

#include "speech_testing.h"
#include "support/measures.h"
#include "support/speech.h"

namespace varadid::speech {
namespace {

using namespace test;
using testing::Each;

// A frame is 320 samples, 20 ms at 16 kHz, and first counts from zero: Frames(x, 70, 20) covers
// samples 22400 to 28799. The range is not checked, so the signal must reach that far.
PcmView Frames(PcmView signal, size_t first, size_t count = 1) { return signal.subspan(320 * first, 320 * count); }

TEST(SpeechDecoder, ReportsItsSizesAndDeliversAtAnyRate) {
  int32_t decoder_bytes = 0;
  int32_t encoder_bytes = 0;
  SpeechCodec_GetDecoderSize(&decoder_bytes);
  SpeechCodec_GetEncoderSize(&encoder_bytes);
  EXPECT_THAT(std::pair(decoder_bytes, encoder_bytes), testing::Pair(13680, 22948));

  const std::vector<SpeechPacket> packets = SpeechEncoder().EncodeAll(Vowel(80, 8000));
  const Pcm reference = SpeechDecoder().DecodeAll(packets);
  for (const int rate_hz : {8000, 11025, 22050, 44100, 47999, 48000}) {
    SpeechDecoder decoder(rate_hz);
    const Pcm decoded = decoder.DecodeAll(packets);
    EXPECT_EQ(decoder.control.frameSamples, rate_hz / 50);
    // The division comes first, so rounding falls on the single frame: at 11025 Hz a frame has 220
    // samples and 25 packets give 5500, not 5512.
    EXPECT_EQ(decoded.size(), rate_hz / 50 * packets.size());
    EXPECT_NEAR(GainDb(reference, decoded), 0, 0.7) << rate_hz;
  }
}

TEST(SpeechDecoder, FollowsTheStreamThroughACallWithABadRate) {
  SpeechDecoder decoder(48000);
  // An 8 kHz packet goes first, so the refused call below is also the one in which the stream
  // changes its rate.
  decoder.Decode(SpeechEncoder(8000).Encode(Vowel(50, 160)));
  const std::vector<SpeechPacket> packets = SpeechEncoder(24000, 30000).EncodeAll(Vowel(150, 960));
  // Distinct values in the other fields, so that a write to one of them by the refused call would
  // show.
  decoder.control = {7999, 1, 2, 3, 4};
  EXPECT_THAT(decoder.Decode(packets[0]), testing::IsEmpty());
  EXPECT_EQ(decoder.result, kSpeechBadDecoderRate);
  EXPECT_THAT(decoder.control, testing::FieldsAre(7999, 1, 2, 3, 4));

  decoder.control.apiSampleRate = 48000;
  // packets[0] gave no samples but must still have moved the decoder on: packets[1] has to come
  // out as from a decoder that heard both. Its 5 ms point lies at 25 ms of the reference, behind
  // the 20 ms of the first packet.
  EXPECT_GT(SnrDb(Between(SpeechDecoder(48000).DecodeAll(packets), 48000, 0.025),
                  Between(decoder.Decode(packets[1]), 48000, 0.005)),
            20);
}

TEST(SpeechDecoder, HandsOutALongPacketFrameByFrame) {
  // 1.2 s is 60 frames, which 2, 3, 4, 5 and 6 divide, so at those lengths no unfinished packet
  // stays behind in the encoder.
  const Pcm speech = Speech(16000, 1.2);
  const Pcm from_short_packets = SpeechDecoder().DecodeAll(SpeechEncoder(16000, 40000).EncodeAll(speech));
  for (int frames = 2; frames <= kSpeechMaxFramesPerPacket; ++frames) {
    SpeechEncoder encoder(16000, 40000);
    encoder.control.packetSamples = 320 * frames;
    const std::vector<SpeechPacket> packets = encoder.EncodeAll(speech);
    EXPECT_EQ(TocOf(packets[0]).framesInPacket, frames);
    EXPECT_GT(Correlation(from_short_packets, SpeechDecoder().DecodeAll(packets)), 0.9);

    SpeechDecoder decoder;
    for (int frame = 1; frame <= frames; ++frame) {
      // The same packet is passed again until its frames are used up. With three frames, two calls
      // report more to come and framesPerPacket 0, and the third reports no more and 3.
      decoder.Decode(packets[0]);
      EXPECT_EQ(decoder.control.moreInternalFrames, frame < frames);
      EXPECT_EQ(decoder.control.framesPerPacket, frame < frames ? 0 : frames);
    }
  }
}

TEST(SpeechDecoder, ConcealsWhatItCannotDecode) {
  const std::vector<SpeechPacket> packets = SpeechEncoder().EncodeAll(Vowel(100, 3200));
  const SpeechPacket cut(packets[5].begin(), packets[5].end() - 5);
  // Concealment depends on what was decoded before it, so each variant needs a fresh decoder with
  // the same five packets behind it.
  const auto after_five_packets = [&] {
    SpeechDecoder decoder;
    decoder.DecodeAll(std::span(packets).first(5));
    return decoder;
  };
  const Pcm concealed = after_five_packets().Decode({});
  for (const auto& [packet, result] : {std::pair{cut, -12}, {SpeechPacket(8, 0xFF), -12}, {SpeechPacket(1025), -11}}) {
    SpeechDecoder decoder = after_five_packets();
    // An undecodable packet must sound exactly like a lost one; the difference shows only in the
    // result code.
    EXPECT_EQ(decoder.Decode(packet), concealed);
    EXPECT_EQ(decoder.result, result);
    EXPECT_THAT(TocOf(packet), testing::FieldsAre(0, 0, 0, 1, Each(0), Each(0)));
    decoder.DecodeAll(std::span(packets).subspan(6));
  }

  Pcm out(kSpeechMaxOutputSamples);
  int samples = 0;
  // Called directly because a vector cannot have a length of -1. The error still comes with a full
  // concealed frame of 320 samples.
  for (const int bytes : {-1, 0}) {
    SpeechDecoder decoder = after_five_packets();
    EXPECT_EQ(SpeechCodec_Decode(&decoder.state, &decoder.control, 0, cut.data(), bytes, out.data(), &samples), -12);
    EXPECT_EQ(samples, 320) << bytes;
  }

  // Whatever follows the last frame is not read, up to the largest payload.
  SpeechPacket padded = packets[5];
  padded.resize(kSpeechMaxPayloadBytes, 0x5A);
  SpeechDecoder padded_decoder = after_five_packets();
  EXPECT_EQ(padded_decoder.Decode(padded), after_five_packets().Decode(packets[5]));
  EXPECT_EQ(padded_decoder.result, kSpeechOk);
}

TEST(SpeechDecoder, SurvivesDamagedPackets) {
  Random random;
  // One decoder lives through all the rates, so damage from one stream is still in its state when
  // the next begins.
  SpeechDecoder decoder(44100);
  for (const int rate_hz : {8000, 12000, 16000, 24000}) {
    SpeechEncoder encoder(rate_hz, 26000);
    encoder.control.packetSamples *= 2;
    for (const SpeechPacket& good : encoder.EncodeAll(Speech(rate_hz, 0.8))) {
      for (int trial = 0; trial < 20; ++trial) {
        SpeechPacket packet = good;
        // Either cuts the packet or lengthens it with a repeated random byte; the next line then
        // changes one byte, unless the random mask happens to be zero.
        packet.resize(random.Between(1, 400), static_cast<uint8_t>(random.Next()));
        packet[random.Next() % packet.size()] ^= static_cast<uint8_t>(random.Next());
        // Trials 0, 7 and 14 lose the packet altogether. Whatever comes in, a call must deliver
        // one frame, 44100 / 50 = 882 samples.
        ASSERT_EQ(decoder.Decode(trial % 7 == 0 ? SpeechPacket() : packet).size(), 882U);
        ASSERT_THAT(decoder.result, testing::AnyOf(kSpeechOk, kSpeechPayloadCorrupt));
      }
    }
  }
}

TEST(SpeechConcealment, GivesSilenceBeforeTheFirstPacket) {
  // Silence is the constant sample 1 here, not 0.
  EXPECT_THAT(SpeechDecoder(24000).DecodeAll(std::vector<SpeechPacket>(3)), Each(1));
}

TEST(SpeechConcealment, CarriesThePitchOnDecaysAndRecovers) {
  for (const int complexity : {1, 2}) {
    SpeechEncoder encoder;
    encoder.control.complexity = complexity;
    std::vector<SpeechPacket> packets = encoder.EncodeAll(Vowel(80, 320 * 90));
    const Pcm clean = SpeechDecoder().DecodeAll(packets);
    // Packets 20 to 34 are lost, 300 ms, so frame 35 is the first one decoded again.
    std::fill_n(packets.begin() + 20, 15, SpeechPacket());
    const Pcm lossy = SpeechDecoder().DecodeAll(packets);

    EXPECT_GT(Correlation(Frames(clean, 20).first(80), Frames(lossy, 20)), 0.95);  // Then the lag starts to drift.
    EXPECT_NEAR(GainDb(Frames(clean, 20), Frames(lossy, 20)), -2.5, 3);
    // The level has to fall from one lost frame to the next, without a plateau, from frame 20
    // through frame 27.
    for (int frame = 20; frame < 27; ++frame) EXPECT_LT(Rms(Frames(lossy, frame + 1)), Rms(Frames(lossy, frame)));
    EXPECT_LT(GainDb(Frames(clean, 34), Frames(lossy, 34)), -40);
    EXPECT_LT(Peak(Frames(lossy, 35).first(32)), Peak(clean) / 8);  // No click where it comes back.
    // Decoding depends on past output, so the two decoders agree again only after a while: this
    // looks at the last 20 frames, 35 after the loss ended.
    EXPECT_GT(SnrDb(Frames(clean, 70, 20), Frames(lossy, 70, 20)), 30);
  }
}

TEST(SpeechConcealment, FillsTheGapsOfDtxWithTheBackground) {
  for (const int rate_hz : {8000, 16000}) {
    SpeechEncoder encoder(rate_hz);
    encoder.control.useDtx = 1;
    // The filter ties neighbouring samples together: their expected correlation is (0.9 + 0.45) /
    // (1 + 0.81 + 0.25), about 0.66. White noise as filling would give about 0 and fail the check
    // on the one-sample shift below.
    const Pcm background = Convolve(WhiteNoise(rate_hz, 6, 20), std::array{1.0, 0.9, 0.5});
    const std::vector<SpeechPacket> packets = encoder.EncodeAll(background);
    EXPECT_GT(std::ranges::count(packets, SpeechPacket()), 200);

    const Pcm decoded = SpeechDecoder(rate_hz).DecodeAll(packets);
    for (double time_s = 4; time_s < 5.9; time_s += 0.1) {
      const PcmView noise = Between(decoded, rate_hz, time_s, time_s + 0.1);
      EXPECT_NEAR(GainDb(background, noise), -4, 6) << time_s;
      EXPECT_GT(Correlation(noise, noise.subspan(1)), 0.4) << time_s;
    }
  }
}

SpeechPacket CopyIn(const SpeechPacket& packet, int lost_offset) {
  SpeechPacket copy(packet.size());
  // Should the call leave bytes unset, resize would get -1 as a huge size and throw, rather than
  // let it pass for a packet without a copy.
  int bytes = -1;
  SpeechCodec_GetRedundantFrame(packet.data(), static_cast<int>(packet.size()), lost_offset, copy.data(), &bytes);
  copy.resize(bytes);
  return copy;
}

TEST(SpeechRedundancy, ReplacesALostPacketBetterThanConcealment) {
  for (const int frames : {1, 2}) {
    SpeechEncoder encoder(16000, 30000);
    encoder.control.packetSamples *= frames;
    encoder.control.useInbandFec = 1;
    encoder.control.packetLossPercent = 10;
    const std::vector<SpeechPacket> packets = encoder.EncodeAll(Speech(16000, 3));
    SpeechDecoder decoder;
    const Pcm clean = decoder.DecodeAll(packets);
    EXPECT_EQ(decoder.control.inbandFecOffset, 1);

    std::vector<SpeechPacket> concealed;
    std::vector<SpeechPacket> repaired;
    for (size_t i = 0; i + 1 < packets.size(); ++i) {
      const SpeechPacket copy = CopyIn(packets[i + 1], 1);
      EXPECT_EQ(TocOf(packets[i + 1]).redundancy, !copy.empty());
      EXPECT_THAT(CopyIn(packets[i + 1], 2), testing::IsEmpty());
      // Loses packets 3, 7, 11 and so on, but only where the next packet holds a copy to repair
      // them with.
      const bool lost = i % 4 == 3 && !copy.empty();
      repaired.push_back(lost ? copy : packets[i]);
      // An empty packet conceals a single frame, so a lost two-frame packet needs two of them to
      // stay in step with the clean signal.
      concealed.insert(concealed.end(), lost ? frames : 1, lost ? SpeechPacket() : packets[i]);
    }
    EXPECT_GT(SnrDb(clean, SpeechDecoder().DecodeAll(repaired)),
              SnrDb(clean, SpeechDecoder().DecodeAll(concealed)) + 4);

    // Too little loss to be worth it: the decoder stops expecting copies after more than ten frames of speech
    // without one.
    encoder.control.packetLossPercent = 1;
    int speech_without_copy = 0;
    for (const SpeechPacket& packet : encoder.EncodeAll(Speech(16000, 1.5))) {
      const SpeechPacketToc toc = TocOf(packet);
      if (toc.redundancy > 0) speech_without_copy = 0;
      // Adds one per packet, not per frame, going by the activity of the packet's last frame. A
      // packet with a copy has just set the count to zero.
      speech_without_copy += toc.voiceActivity[frames - 1] && toc.redundancy == 0;
      decoder.DecodeAll({&packet, 1});
      EXPECT_EQ(decoder.control.inbandFecOffset, speech_without_copy > 10 ? 0 : 1) << speech_without_copy;
    }
    // Makes sure the stream ran long enough for the offset to drop to 0; otherwise that case would
    // go untested.
    EXPECT_GT(speech_without_copy, 10);

    // A new packet length forgets the copies kept for the old one.
    encoder.control.packetLossPercent = 10;
    const Pcm more = Speech(16000, 0.6);
    // Copies must be flowing again first, or their absence after the change of length would prove
    // nothing.
    EXPECT_GT(TocOf(encoder.EncodeAll(more).back()).redundancy, 0);
    encoder.control.packetSamples = 320 * (frames + 1);
    EXPECT_EQ(TocOf(encoder.Encode(PcmView(more).first(320 * (frames + 1)))).redundancy, 0);
  }
}

}  // namespace
}  // namespace varadid::speech
