/*
 * Puts each codec in a table through one set of checks, then tests what concerns only some of
 * them. A table row gives a codec's PCM format, frame size and buffer limits, and every case opens
 * a new encoder and decoder for its row. A tone goes through the pair to check pitch and level,
 * and the string and buffer calls must give the same bytes. The remaining tests compare formats
 * field by field, and look at silence frames, frame durations and types that have no codec.
 */
#include <gmock/gmock.h>

#include <array>
#include <cmath>

#include "codec_testing.h"
#include "support/measures.h"

namespace varadid {
namespace {

using namespace test;

/// All twelve fields, to compare and print.
std::array<int32_t, 12> Fields(const CodecParameter& p) {
  return {p.channels,    p.sampleRate, p.bitsPerSample, p.bitRate, p.reserved1,  p.reserved2,
          p.bitRateMode, p.frameMs,    p.frameSamples,  p.level,   p.complexity, p.reserved3};
}

// frame_bytes counts the 16-bit samples of all channels in one encoder frame: 8192 bytes of stereo
// are 2048 samples per channel, 46 ms at 44100 Hz. The two maxima size the buffers for the calls
// that write through a bare pointer.
struct Codec {
  AudioCodecType type;
  int rate_hz;
  int channels;
  int frame_bytes;
  int max_encoded_bytes;
  int max_decoded_bytes;
};

constexpr Codec kCodecs[] = {
    {kAudioCodecHeAac, 44100, 2, 8192, kMaxAacEncodedBytes, kMaxAacDecodedBytes},
    {kAudioCodecSpeech, 16000, 1, 640, kMaxSpeechEncodedBytes, kMaxSpeechDecodedBytes},
    {kAudioCodecAacEld, 44100, 2, 4096, kMaxAacEncodedBytes, kMaxAacDecodedBytes},
    {kAudioCodecAacLc, 44100, 2, 4096, kMaxAacEncodedBytes, kMaxAacDecodedBytes},
    {kAudioCodecFlac, 44100, 2, 16384, kMaxFlacEncodedBytes, kMaxFlacDecodedBytes},
    {kAudioCodecOggOpus, 48000, 2, 1920, kMaxOggOpusEncodedBytes, kMaxOpusDecodedBytes},
    {kAudioCodecOpus, 48000, 2, 3840, kMaxOpusEncodedBytes, kMaxOpusDecodedBytes},
    {kAudioCodecPcm, 44100, 1, 880, 880, 880},
};

class EveryCodec : public testing::TestWithParam<Codec> {
 protected:
  /// Long enough to get 1.5 s out of the encoder.
  Pcm Tone() const {
    return Duplicate(Sine(1000, codec_.rate_hz, codec_.type == kAudioCodecOggOpus ? 3.5 : 1.5), codec_.channels);
  }

  // Has to stay the first member: the two below are initialised from it, and members are
  // initialised in the order of their declaration.
  const Codec codec_ = GetParam();
  const Encoder encoder_ = OpenEncoder(codec_.type);
  const Decoder decoder_ = OpenDecoder(codec_.type);
};

// GoogleTest allows only letters, digits and underscores in these names, and no name twice, so a
// second row for the same type would need another scheme.
INSTANTIATE_TEST_SUITE_P(Types, EveryCodec, testing::ValuesIn(kCodecs),
                         [](const auto& each) { return "Type" + std::to_string(each.param.type); });

TEST_P(EveryCodec, BringsAToneBackAtItsPitchAndLevel) {
  ASSERT_EQ(encoder_->GetFrameBytes(), codec_.frame_bytes);
  const Pcm tone = Tone();
  const Pcm decoded = DecodeAll(*decoder_, EncodeAll(*encoder_, tone));
  for (int channel = 0; channel < codec_.channels; ++channel) {
    const Pcm mono = Channel(decoded, channel, codec_.channels);
    // Looks only at the half second from 0.5 s on, past the codec's start-up. The exact count
    // below fails if too little came out.
    const PcmView settled = Between(mono, codec_.rate_hz, 0.5, 1);
    ASSERT_EQ(std::ssize(settled), codec_.rate_hz / 2);
    EXPECT_NEAR(DominantFrequency(settled, codec_.rate_hz), 1000, 3);
    EXPECT_NEAR(GainDb(tone, settled), 0, 1);
  }
}

TEST_P(EveryCodec, SaysThatItIsReadyInItsOwnFormat) {
  EXPECT_TRUE(Encoder(CreateAudioEncoder(codec_.type))->Init());
  EXPECT_TRUE(Decoder(CreateAudioDecoder(codec_.type))->Init());
}

// A caller takes the PCM format from the codec: it must be the one that the tone above comes back in.
TEST_P(EveryCodec, ReportsTheFormatOfThePcmItTakesAndGives) {
  const CodecParameter encoding = encoder_->GetParameter();
  EXPECT_EQ(encoding.sampleRate, codec_.rate_hz);
  EXPECT_EQ(encoding.channels, codec_.channels);
  EXPECT_EQ(encoding.bitsPerSample, 16);

  // The default format's frame lasts as long as a frame of the encoder, to the nearest millisecond.
  const CodecParameter row = GetCodecParameter(codec_.type);
  if (row.frameMs > 0) {
    // 8192 bytes of stereo at 44100 Hz last 46.4 ms, which gives 46; 880 bytes of mono last 9.98
    // ms, which gives 10.
    EXPECT_EQ(row.frameMs, std::lround(codec_.frame_bytes * 1000.0 / (2 * codec_.channels * codec_.rate_hz)));
  }
  // The AAC family, the speech codec and PCM start from that format, and keep it.
  const bool from_row =
      codec_.type != kAudioCodecFlac && codec_.type != kAudioCodecOggOpus && codec_.type != kAudioCodecOpus;
  if (from_row) {
    EXPECT_EQ(Fields(encoding), Fields(row));
  }

  DecodeAll(*decoder_, EncodeAll(*encoder_, Tone()));
  if (from_row && codec_.type != kAudioCodecPcm) {
    EXPECT_EQ(Fields(decoder_->GetParameter()), Fields(row));
  }
  const CodecParameter decoding = decoder_->GetParameter();
  // The PCM decoder knows no format, and the raw Opus one only its rate and channels.
  if (codec_.type == kAudioCodecPcm) return;
  EXPECT_EQ(decoding.sampleRate, codec_.rate_hz);
  EXPECT_EQ(decoding.channels, codec_.channels);
  EXPECT_EQ(decoding.bitsPerSample, codec_.type == kAudioCodecOpus ? 0 : 16);
}

TEST_P(EveryCodec, GivesTheSameInBuffersAsInStrings) {
  const Pcm tone = Tone();
  // Made by a second encoder, because encoder_ must still be at the start of its stream when the
  // loop below feeds it the same tone.
  const Packets packets = EncodeAll(*OpenEncoder(codec_.type), tone);
  std::string encoded;
  std::string decoded;
  std::string packet(codec_.max_encoded_bytes, '\0');
  std::string pcm(codec_.max_decoded_bytes, '\0');
  // Steps by whole frames, counted in samples of all channels, hence half of frame_bytes. A rest
  // shorter than a frame is left out.
  for (size_t at = 0; at + codec_.frame_bytes / 2 <= tone.size(); at += codec_.frame_bytes / 2) {
    int packet_bytes = -1;
    int pcm_bytes = -1;
    ASSERT_TRUE(encoder_->Encode(&tone[at], codec_.frame_bytes, packet.data(), &packet_bytes));
    // An encoder may take a frame and give nothing yet. Success with 0 bytes is no error, but
    // leaves nothing to decode.
    if (packet_bytes == 0) continue;
    ASSERT_TRUE(decoder_->Decode(BytesOf(packet), packet_bytes, pcm.data(), &pcm_bytes));
    encoded.append(packet, 0, packet_bytes);
    decoded.append(pcm, 0, pcm_bytes);
  }
  EXPECT_TRUE(encoded == Join(packets));
  EXPECT_TRUE(ToPcm(decoded) == DecodeAll(*OpenDecoder(codec_.type), packets));
}

TEST_P(EveryCodec, GivesOneFrameForALostPacket) {
  // The tone gives the decoder something to continue. After silence, real concealment could not be
  // told from a codec that just fills in zeros.
  DecodeAll(*decoder_, EncodeAll(*encoder_, Tone()));
  std::string frame;
  const bool conceals = codec_.type != kAudioCodecPcm;
  ASSERT_EQ(decoder_->DecodeLossToString(frame), conceals);
  if (!conceals) return;
  EXPECT_EQ(std::ssize(frame), codec_.frame_bytes);
  const bool gives_zeros = codec_.type == kAudioCodecFlac || codec_.type == kAudioCodecOggOpus;
  EXPECT_EQ(Peak(ToPcm(frame)) == 0, gives_zeros);

  int bytes = 0;
  // The string is exactly one frame long by now, so DecodeLoss() may write no more than that.
  EXPECT_TRUE(decoder_->DecodeLoss(frame.data(), &bytes));
  EXPECT_EQ(bytes, codec_.frame_bytes);
}

TEST_P(EveryCodec, FailsWithoutItsStateOrAnOutputBuffer) {
  const Pcm frame(codec_.frame_bytes / 2);
  const std::string packet(100, 'x');
  std::string out;
  // 7 is a mark: the four calls without an output buffer must fail without touching the count.
  int bytes = 7;
  EXPECT_FALSE(encoder_->Encode(frame.data(), codec_.frame_bytes, nullptr, &bytes));
  EXPECT_FALSE(encoder_->GetSilenceFrame(nullptr, &bytes));
  EXPECT_FALSE(decoder_->Decode(BytesOf(packet), 100, nullptr, &bytes));
  EXPECT_FALSE(decoder_->DecodeLoss(nullptr, &bytes));
  EXPECT_EQ(bytes, 7);
  EXPECT_FALSE(encoder_->EncodeToString(frame.data(), -codec_.frame_bytes, out));
  EXPECT_FALSE(decoder_->DecodeToString(BytesOf(packet), -1, out));
  if (codec_.type == kAudioCodecPcm) return;

  // Has the encoder make its silence once, so that the refusal after Uninit() shows that an
  // earlier result is not handed out again.
  encoder_->GetSilenceFrameToString(out);
  encoder_->Uninit();
  decoder_->Uninit();
  const Encoder new_encoder(CreateAudioEncoder(codec_.type));
  // An encoder that was shut down and one that was never set up must act alike: both refuse to
  // work, and Reset() alone gets either of them going.
  for (IAudioEncoder* encoder : {encoder_.get(), new_encoder.get()}) {
    EXPECT_FALSE(encoder->EncodeToString(frame.data(), codec_.frame_bytes, out));
    EXPECT_FALSE(encoder->GetSilenceFrameToString(out));
    encoder->Reset();
    EXPECT_TRUE(encoder->EncodeToString(frame.data(), encoder->GetFrameBytes(), out));
  }
  const Decoder new_decoder(CreateAudioDecoder(codec_.type));
  for (IAudioDecoder* decoder : {decoder_.get(), new_decoder.get()}) {
    EXPECT_FALSE(decoder->DecodeToString(BytesOf(packet), 100, out));
    EXPECT_FALSE(decoder->DecodeLossToString(out));
    EXPECT_EQ(decoder->GetParameter().frameSamples, 0);
  }
}

// What these three encoders report before anybody sets them: their own defaults, not a row of the table.
TEST(CodecFactory, EncodersWithoutARowStartFromTheirOwnDefaults) {
  EXPECT_THAT(Encoder(CreateAudioEncoder(kAudioCodecFlac))->GetParameter(),
              testing::FieldsAre(2, 44100, 16, 0, 0, 0, 0, 92, 4096, 5, 0, 0));
  EXPECT_THAT(Encoder(CreateAudioEncoder(kAudioCodecOggOpus))->GetParameter(),
              testing::FieldsAre(2, 48000, 16, 40000, 0, 0, 0, 10, 480, 10, 10, 0));
  EXPECT_THAT(Encoder(CreateAudioEncoder(kAudioCodecOpus))->GetParameter(),
              testing::FieldsAre(2, 48000, 16, 48000, 0, 0, 1, 20, 960, 0, 10, 0));
}

// The encoders that are told their frame size work out its duration, as long as rate and size make sense.
TEST(CodecFactory, EncodersWorkOutTheirFrameDurationFromRateAndSize) {
  for (const int type : {kAudioCodecFlac, kAudioCodecOggOpus, kAudioCodecOpus}) {
    const Encoder encoder(CreateAudioEncoder(type));
    // Each row starts from what the row before it left. 4096 samples at 44100 Hz last 92.88 ms,
    // cut to 92. The next four rows have a zero or negative rate or size: SetParameter() accepts
    // them, but the 92 stays. 2400 samples at 16000 Hz then give 150.
    for (const auto& [rate_hz, frame_samples, frame_ms] : {std::tuple{48000, 480, 10},
                                                           {44100, 4096, 92},
                                                           {0, 960, 92},
                                                           {48000, 0, 92},
                                                           {-8000, 960, 92},
                                                           {8000, -160, 92},
                                                           {16000, 2400, 150}}) {
      CodecParameter parameter = encoder->GetParameter();
      parameter.sampleRate = rate_hz;
      parameter.frameSamples = frame_samples;
      ASSERT_TRUE(encoder->SetParameter(parameter));
      EXPECT_EQ(encoder->GetParameter().frameMs, frame_ms) << type << ": " << rate_hz << " Hz, " << frame_samples;
    }
  }
}

TEST(SilenceFrame, IsSilentAndLeavesTheStreamAlone) {
  const Pcm tone = Duplicate(Sine(1000, 44100, 0.5));
  for (const int type : {kAudioCodecHeAac, kAudioCodecAacEld, kAudioCodecAacLc, kAudioCodecFlac}) {
    SCOPED_TRACE(type);
    const Encoder encoder = OpenEncoder(type);
    // This twin gets the same tones but is never asked for silence. If asking had changed the
    // state of the other encoder, their second rounds of packets would differ.
    const Encoder undisturbed = OpenEncoder(type);
    EncodeAll(*encoder, tone);
    const Packets start = EncodeAll(*undisturbed, tone);
    std::string silence;
    ASSERT_TRUE(encoder->GetSilenceFrameToString(silence));
    EXPECT_TRUE(EncodeAll(*encoder, tone) == EncodeAll(*undisturbed, tone));

    const Decoder decoder = OpenDecoder(type);
    DecodeAll(*decoder, start);
    DecodeAll(*decoder, Packets(4, silence));  // The tone rings out.
    const std::string pcm = DecodeOne(*decoder, silence);
    EXPECT_EQ(std::ssize(pcm), encoder->GetFrameBytes());
    EXPECT_LT(Peak(ToPcm(pcm)), 10);  // SBR has a noise floor of its own.
  }
}

TEST(CodecFactory, KnowsFormatsAndCodecsApart) {
  // 21 has a default format, checked below, but no codec; 3 has neither, and its format is all
  // zeros.
  for (const int type : {0, 3, 21, -1}) {
    EXPECT_EQ(CreateAudioEncoder(type), nullptr) << type;
    EXPECT_EQ(CreateAudioDecoder(type), nullptr) << type;
  }
  // The default formats that the export hands out, as the codec types define them.
  EXPECT_THAT(GetCodecParameter(1), testing::FieldsAre(2, 44100, 16, 24000, 0, 0, 0, 46, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(2), testing::FieldsAre(1, 16000, 16, 18000, 0, 0, 0, 20, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(4), testing::FieldsAre(2, 44100, 16, 40000, 0, 0, 0, 23, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(35), testing::FieldsAre(2, 44100, 16, 192000, 0, 0, 0, 23, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(120), testing::FieldsAre(2, 48000, 16, 40000, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(121), testing::FieldsAre(2, 48000, 16, 40000, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(255), testing::FieldsAre(1, 44100, 16, 24000, 0, 0, 0, 10, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(21), testing::FieldsAre(1, 8000, 16, 16000, 0, 0, 0, 20, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(122), testing::FieldsAre(2, 48000, 16, 48000, 0, 0, 0, 20, 0, 0, 0, 0));
  EXPECT_THAT(GetCodecParameter(3), testing::FieldsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(PcmCodec, AppendsToStrings) {
  // In little-endian memory the sample 0x6261 is the bytes 0x61 and 0x62, the letters "ab". The
  // decoder then takes three bytes, an odd count, just as they are, and both calls add to what the
  // string already holds.
  const Pcm samples = {0x6261};
  std::string out = "ab";
  EXPECT_TRUE(OpenEncoder(kAudioCodecPcm)->EncodeToString(samples.data(), 2, out));
  EXPECT_TRUE(OpenDecoder(kAudioCodecPcm)->DecodeToString(BytesOf("cde"), 3, out));
  EXPECT_EQ(out, "ababcde");
}

}  // namespace
}  // namespace varadid
