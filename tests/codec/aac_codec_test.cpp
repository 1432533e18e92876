/*
 * Checks the AAC codecs from both ends: what the encoders write is read back by the matching
 * decoder and, through PeerView, by a plain FDK decoder. Tones serve to measure pitch and level,
 * noise to fill frames and show bit rates. Encoders and decoders keep state between calls, so
 * streams are compared between newly opened ones, and the order of calls within a test is part of
 * what it checks. The last test holds a header built by BuildAdtsHeader() against one that the
 * encoder wrote.
 */
#include <fdk-aac/aacdecoder_lib.h>
#include <gmock/gmock.h>

#include <array>

#include "codec/adts_header.h"
#include "codec_testing.h"
#include "support/measures.h"

namespace varadid {
namespace {

using namespace test;

constexpr int kRateHz = 44100;
// 1024 samples of 16 bits in each of two channels.
constexpr int kLcFrameBytes = 4096;

Packets LcFrames(double seconds) {
  return EncodeAll(*OpenEncoder(kAudioCodecAacLc), Duplicate(WhiteNoise(kRateHz, seconds)));
}

TEST(Aac, DecodesAtEveryBitRateThatItAllows) {
  const Pcm tone = Duplicate(Sine(1000, kRateHz, 0.8));
  // The rate asked for, and what the limits of each type make of it: for kAudioCodecAacEld 0 is
  // raised to 16384, 40000 passes, and 10000000 is lowered to 589824.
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
    // GetParameter() shows the new rate at once, but the encoder works at it only from Reset() on.
    // Without this call the tone would be coded at the rate the encoder was opened with.
    encoder->Reset();
    const Pcm left = Channel(DecodeAll(*OpenDecoder(type), EncodeAll(*encoder, tone)), 0);
    const PcmView settled = Between(left, kRateHz, 0.4);
    EXPECT_NEAR(DominantFrequency(settled, kRateHz), 1000, 4);
    EXPECT_NEAR(GainDb(tone, settled), 0, 1);
  }
}

/// How a peer's AAC decoder, told nothing but the stream, understands it.
struct PeerView {
  explicit PeerView(const Packets& packets, std::span<const uint8_t> config = {}) {
    // Without a configuration the packets must carry ADTS headers; with one they are raw access
    // units, which do not name their format.
    HANDLE_AACDECODER decoder = aacDecoder_Open(config.empty() ? TT_MP4_ADTS : TT_MP4_RAW, 1);
    if (!config.empty()) {
      UCHAR* bytes = const_cast<UCHAR*>(config.data());
      const UINT length = static_cast<UINT>(config.size());
      EXPECT_EQ(aacDecoder_ConfigRaw(decoder, &bytes, &length), AAC_DEC_OK);
    }
    std::vector<INT_PCM> pcm(8192);
    for (const std::string& packet : packets) {
      UCHAR* bytes = const_cast<UCHAR*>(BytesOf(packet));
      const UINT length = static_cast<UINT>(packet.size());
      UINT left = length;
      EXPECT_EQ(aacDecoder_Fill(decoder, &bytes, &length, &left), AAC_DEC_OK);
      while (aacDecoder_DecodeFrame(decoder, pcm.data(), static_cast<INT>(pcm.size()), 0) == AAC_DEC_OK) ++frames;
    }
    // The info belongs to the decoder, so it is copied before the decoder is closed.
    info = *aacDecoder_GetStreamInfo(decoder);
    aacDecoder_Close(decoder);
  }

  CStreamInfo info;
  int frames = 0;
};

TEST(Aac, TellsThePeerItsObjectTypeAndFormat) {
  const Pcm tone = Duplicate(Sine(1000, kRateHz, 0.5));
  struct Expected {
    int type;
    AUDIO_OBJECT_TYPE object_type;  // What the encoder was told.
    int core_rate_hz;
    int core_channels;  // Parametric stereo codes one channel and the cues to spread it.
    int frame_samples;
  };
  for (const auto& [type, object_type, core_rate_hz, core_channels, frame_samples] :
       {Expected{kAudioCodecAacLc, AOT_AAC_LC, 44100, 2, 1024}, {kAudioCodecHeAac, AOT_PS, 22050, 1, 2048}}) {
    SCOPED_TRACE(type);
    const Packets packets = EncodeAll(*OpenEncoder(type), tone);
    for (const std::string& packet : packets) {
      // Syncword, no CRC, AAC-LC at the core rate: SBR and parametric stereo are signalled in the audio itself.
      const uint8_t* header = BytesOf(packet);
      ASSERT_EQ(header[0], 0xFF);
      // The mask leaves out the bit for the MPEG version, which may be either.
      ASSERT_EQ(header[1] & 0xF7, 0xF1);
      ASSERT_EQ(header[2] >> 6, AOT_AAC_LC - 1);
      // 4 and 7 are the ADTS indexes of 44100 and 22050 Hz. The three channel bits checked next
      // straddle two bytes.
      ASSERT_EQ((header[2] >> 2) & 15, core_rate_hz == 44100 ? 4 : 7);
      ASSERT_EQ((header[2] & 1) << 2 | header[3] >> 6, core_channels);
    }
    const PeerView peer(packets);
    EXPECT_GT(peer.frames, 8);
    EXPECT_EQ(peer.info.aot, AOT_AAC_LC);
    EXPECT_EQ(peer.info.flags & (AC_SBR_PRESENT | AC_PS_PRESENT),
              object_type == AOT_PS ? AC_SBR_PRESENT | AC_PS_PRESENT : 0u);
    EXPECT_EQ(peer.info.aacSampleRate, core_rate_hz);
    EXPECT_EQ(peer.info.aacNumChannels, core_channels);
    EXPECT_EQ(peer.info.sampleRate, kRateHz);
    EXPECT_EQ(peer.info.numChannels, 2);
    EXPECT_EQ(peer.info.frameSize, frame_samples);
  }

  // Raw access units carry no configuration: the peer assumes low-delay AAC with SBR, 512 samples at 22050 Hz.
  // The rest of the configuration is zeros.
  constexpr std::array<uint8_t, 64> kLowDelayConfig = {0xF8, 0xEE, 0x41, 0xAA, 0xE0};
  const PeerView peer(EncodeAll(*OpenEncoder(kAudioCodecAacEld), tone), kLowDelayConfig);
  EXPECT_GT(peer.frames, 15);
  EXPECT_EQ(peer.info.aot, AOT_ER_AAC_ELD);
  EXPECT_EQ(peer.info.aacSampleRate, 22050);
  EXPECT_EQ(peer.info.sampleRate, kRateHz);
  EXPECT_EQ(peer.info.numChannels, 2);
  EXPECT_EQ(peer.info.frameSize, 1024);
}

TEST(Aac, ChangesItsBitRateOnlyAtReset) {
  const Pcm noise = Duplicate(WhiteNoise(kRateHz));
  const Encoder encoder = OpenEncoder(kAudioCodecAacLc);
  encoder->SetEncBitRate(100000);
  // The noise lasts one second, so its size in bits is the rate: still the default 192000, not the
  // 100000 just asked for.
  EXPECT_NEAR(Join(EncodeAll(*encoder, noise)).size() * 8.0, 192000, 12000);
  encoder->Reset();
  EXPECT_NEAR(Join(EncodeAll(*encoder, noise)).size() * 8.0, 100000, 12000);
}

TEST(Aac, FillsAShortFrameWithSilence) {
  // Counted in samples here, 1024, and in bytes in the call below, 2048: both are half of a
  // 4096-byte frame.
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
  // Pieces of 300 bytes pay no heed to where frames begin, so the decoder has to keep an
  // unfinished frame until the next piece.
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
  // 20 bytes are too few for a frame, but the decoder keeps them. The rest of frame 0 together
  // with frame 1 then completes two frames; Decode() gives only one, 4096 bytes, and the next call
  // gives frames 1 and 2 together, 8192 bytes.
  EXPECT_EQ(decode(frames[0].substr(0, 20)), std::pair(false, 0));
  EXPECT_EQ(decode(frames[0].substr(20) + frames[1]), std::pair(true, kLcFrameBytes));
  EXPECT_EQ(std::ssize(DecodeOne(*decoder, frames[2])), 2 * kLcFrameBytes);
  EXPECT_EQ(decode(Join(frames)), std::pair(false, 0));
}

TEST(AdtsHeader, MatchesWhatTheEncoderWrites) {
  const std::string frame = LcFrames(0.2).back();
  std::array<uint8_t, kAdtsHeaderBytes> header;
  // Sets a pattern in every byte, so that bits which BuildAdtsHeader() fails to write show up.
  header.fill(0xAA);
  BuildAdtsHeader(header, kRateHz, 2);
  EXPECT_EQ((header[3] & 3) << 11 | header[4] << 3 | header[5] >> 5, 0) << "a length that nobody has set";
  // Another length goes in first: the second call must replace its bits, not just add its own.
  SetAdtsPayloadLength(header, 8000);
  SetAdtsPayloadLength(header, static_cast<int>(frame.size() - kAdtsHeaderBytes));
  const uint8_t* const written = BytesOf(frame);
  // The encoder may name either MPEG version, and states its real buffer fullness.
  EXPECT_THAT(header, testing::ElementsAre(0xFF, 0xF1, written[2], written[3], written[4], written[5] | 0x1F, 0xFC));
  // The longest frame that the 13-bit field holds, as a reader takes it apart.
  SetAdtsPayloadLength(header, 8191 - kAdtsHeaderBytes);
  EXPECT_EQ((header[3] & 3) << 11 | header[4] << 3 | header[5] >> 5, 8191);
  EXPECT_THAT(header, testing::ElementsAre(0xFF, 0xF1, written[2], written[3] | 3, 0xFF, 0xFF, 0xFC));

  for (const auto& [rate_hz, index] : {std::pair{96000, 0}, {47000, 3}, {46999, 4}, {7000, 11}, {6999, 12}}) {
    // The result is the third header byte: 0x40 for AAC-LC, the rate index shifted left by two,
    // and the top bit of the 3-bit channel count 6. 47000 Hz still gets index 3 and so 0x4D; 46999
    // Hz falls to index 4.
    EXPECT_EQ(BuildAdtsHeader(header, rate_hz, 6), 0x41 | index << 2) << rate_hz;
  }
}

}  // namespace
}  // namespace varadid
