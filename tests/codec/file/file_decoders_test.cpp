#include "support/file_decoders.h"

#include <gmock/gmock.h>

#include <functional>
#include <numeric>

#include "codec/codec_testing.h"
#include "codec/file/audio_file_decoder.h"
#include "codec/mp3/mp3_testing.h"
#include "support/codecs.h"
#include "support/measures.h"
#include "support/mp3.h"

namespace test {
namespace {

using namespace varadid;

class FileDecoders : public testing::Test {
 protected:
  /// Null when the file does not open.
  std::unique_ptr<IAudioFileDecoder> Open(AudioFileType type, const std::string& bytes) {
    WriteFile(folder_.File("audio"), bytes);
    std::unique_ptr<IAudioFileDecoder> decoder(CreateAudioFileDecoder(type));
    return decoder->Open(folder_.File("audio").c_str()) ? std::move(decoder) : nullptr;
  }

  static std::string Adts(int codec, PcmView stereo) {
    const Packets frames = EncodeAll(*OpenEncoder(codec), stereo);
    return std::accumulate(frames.begin(), frames.end(), std::string());
  }

  const TempDir folder_;
  const Wav tone_{44100, 2, Duplicate(Sine(440, 44100, 0.5))};
};

// Each as long as what it delivers, rounded down to whole milliseconds.
TEST_F(FileDecoders, DeliverEverythingUpToTheEnd) {
  const auto wav = Open(kAudioFileWav, WavBytes(tone_));
  EXPECT_EQ(ReadToEnd(*wav), tone_.samples);
  EXPECT_EQ(wav->GetTotalLengthMs(), 500);
  EXPECT_EQ(Open(kAudioFileWav, WavBytes({44100, 2, Duplicate(Silence(44100, 1))}))->GetTotalLengthMs(), 1000);
  for (const auto& [codec, frames, samples] : {std::tuple{kAudioCodecAacLc, 21, 1024}, {kAudioCodecHeAac, 10, 2048}}) {
    const auto aac = Open(kAudioFileAac, Adts(codec, tone_.samples));
    EXPECT_EQ(ReadToEnd(*aac).size(), frames * samples * 2);
    EXPECT_EQ(aac->GetTotalLengthMs(), frames * samples * 1000 / 44100);
  }
  const std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000, 0.5)}, "-t -b 64");
  const auto decoder = Open(kAudioFileMp3, mp3);
  EXPECT_EQ(ReadToEnd(*decoder).size(), mp3.size() / 192 * 1152);
  EXPECT_EQ(decoder->GetTotalLengthMs(), mp3.size() / 192 * 24);
}

/// What the MP3 library makes of a whole stream, by the tables of its own frame decoder.
struct Mp3Frames {
  explicit Mp3Frames(std::string_view stream) {
    Mp3Decoder library;
    for (library.Give(stream); library.io.inputUsed < library.io.inputLength;) {
      const int32_t start = library.io.inputUsed;
      library.io.outputSamples = Mp3StreamDecoder::kOutputSamples;
      if (library.decoder.DecodeFrame(&library.io) != Mp3StreamDecoder::kFrameDecoded) {
        ADD_FAILURE() << "at byte " << start;
        break;
      }
      kbit_rates.push_back(library.io.bitRate);
      total_ms += (library.io.inputUsed - start) * 8 / library.io.bitRate;
      pcm.insert(pcm.end(), library.io.outputBuffer, library.io.outputBuffer + library.io.outputSamples);
    }
  }

  Pcm pcm;
  int total_ms = 0;
  std::vector<int> kbit_rates;
};

TEST_F(FileDecoders, FindEveryMp3FrameAtEveryRate) {
  struct Files {
    int rate_hz;
    int channels;
    std::vector<int> kbit_rates;
  };
  const Files files[] = {
      {44100, 2, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {24000, 1, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
      {8000, 1, {8, 16, 24, 32, 40, 48, 56, 64}},
      {48000, 1, {64}},
      {32000, 2, {48}},
      {22050, 1, {32}},
      {16000, 2, {24}},
      {11025, 1, {16}},
      {12000, 1, {16}},
  };
  for (const auto& [rate_hz, channels, kbit_rates] : files) {
    const Pcm tone = Sine(440, rate_hz, 0.3);
    for (const int kbit_s : kbit_rates) {
      SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << kbit_s << " kbit/s");
      const std::string mp3 =
          EncodeMp3({rate_hz, channels, Duplicate(tone, channels)},
                    "-t -m " + std::string(channels == 1 ? "m" : "s") + " -b " + std::to_string(kbit_s));
      const Mp3Frames frames(mp3);
      ASSERT_THAT(frames.kbit_rates, testing::Each(kbit_s));
      const auto decoder = Open(kAudioFileMp3, mp3);
      ASSERT_NE(decoder, nullptr);
      EXPECT_EQ(decoder->GetSampleRate(), rate_hz);
      EXPECT_EQ(decoder->GetChannels(), channels);
      EXPECT_EQ(decoder->GetTotalLengthMs(), frames.total_ms);
      EXPECT_TRUE(ReadToEnd(*decoder) == frames.pcm);
    }
  }
}

// Layers I and II the library does not decode, but the index still steps from frame to frame by their lengths.
TEST_F(FileDecoders, StepOverMpegFramesOfEveryLayerAndBitRate) {
  // In kbit/s, by layer I, II and III: ISO/IEC 11172-3, and 13818-3 for the low sampling frequencies.
  constexpr int kKbitRates[2][3][14] = {
      {{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
  };
  for (const auto& [version_bits, rate_hz] : {std::pair{3, 44100}, {2, 22050}, {0, 11025}}) {
    for (const int layer : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "version bits " << version_bits << ", layer " << layer);
      const int samples = layer == 1 ? 384 : layer == 3 && version_bits != 3 ? 576 : 1152;
      std::string file;
      int total_ms = 0;
      for (int index = 1; index <= 14; ++index) {
        for (const int padding : {0, 1}) {
          const int kbit_s = kKbitRates[version_bits != 3][layer - 1][index - 1];
          const int length = samples / 8 * kbit_s * 1000 / rate_hz + padding * (layer == 1 ? 4 : 1);
          std::string frame(length, '\0');
          frame[0] = '\xFF';
          frame[1] = static_cast<char>(0xE1 | version_bits << 3 | (4 - layer) << 1);
          frame[2] = static_cast<char>(index << 4 | padding << 1);
          frame[3] = static_cast<char>(layer == 2 ? 0x00 : 0xC0);
          frame[4] = 1;  // Not an information frame.
          file += frame;
          total_ms += length * 8 / kbit_s;
        }
      }
      const auto decoder = Open(kAudioFileMp3, file);
      ASSERT_NE(decoder, nullptr);
      EXPECT_EQ(decoder->GetTotalLengthMs(), total_ms);
      EXPECT_EQ(decoder->GetSampleRate(), rate_hz);
      EXPECT_EQ(decoder->GetChannels(), layer == 2 ? 2 : 1);
    }
  }
}

TEST_F(FileDecoders, LeaveOutTheMp3InformationFrame) {
  const std::string mp3 = EncodeMp3({44100, 2, Duplicate(Sine(440, 44100, 0.5))}, "-b 128");
  const Mp3Frames frames(mp3);
  const size_t info_samples = 1152 * 2;
  const auto decoder = Open(kAudioFileMp3, mp3);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetTotalLengthMs(), frames.total_ms - 417 * 8 / 128);
  EXPECT_TRUE(ReadToEnd(*decoder) == Pcm(frames.pcm.begin() + info_samples, frames.pcm.end()));
}

// A tag is skipped by the size that it gives in seven bits a byte, unless that would reach beyond the end of the file.
TEST_F(FileDecoders, SkipAnId3TagByItsSizeIfTheFileHoldsIt) {
  using namespace std::string_literals;
  // What the tag holds looks like 80 frames of MPEG-1 Layer III at 44100 Hz, 26 ms each.
  std::string inside;
  for (int i = 0; i < 80; ++i) inside += "\xFF\xFB\x90\xC0\x01" + std::string(412, '\0');
  const std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000, 0.5)}, "-t -b 64");
  const int mp3_ms = static_cast<int>(mp3.size() / 192 * 24);
  struct Case {
    std::string size;
    int rate_hz, total_ms;
  };
  const Case cases[] = {
      {"\x00\x02\x04\x50"s, 48000, mp3_ms},            // 80 · 417 = 2 · 2^14 + 4 · 2^7 + 80 bytes.
      {"\x80\x82\x84\xD0"s, 48000, mp3_ms},            // The top bits are no part of the size.
      {"\x00\x02\x04\x51"s, 48000, mp3_ms - 24},       // One byte more hides the first frame's header.
      {"\x7F\x7F\x7F\x7F"s, 44100, 80 * 26 + mp3_ms},  // The tag is read as frames.
  };
  for (const auto& [size, rate_hz, total_ms] : cases) {
    const auto decoder = Open(kAudioFileMp3, "ID3\x04\x00\x00"s + size + inside + mp3);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetSampleRate(), rate_hz);
    EXPECT_EQ(decoder->GetTotalLengthMs(), total_ms);
  }
}

// A header that no second one follows is passed over byte by byte, to the first that is followed by one.
TEST_F(FileDecoders, FindTheFirstMp3FrameThatAnotherFollows) {
  const std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000, 0.5)}, "-t -b 64");
  for (const size_t junk : {0, 1, 2, 3}) {
    const auto decoder = Open(kAudioFileMp3, "\xFF\xFB\x90\xC0" + std::string(junk, '\0') + mp3);
    ASSERT_NE(decoder, nullptr) << junk;
    EXPECT_EQ(decoder->GetSampleRate(), 48000) << junk;
    EXPECT_EQ(decoder->GetTotalLengthMs(), mp3.size() / 192 * 24) << junk;
  }
}

// An information frame is told by the six bytes after its header alone.
TEST_F(FileDecoders, TellAnInformationFrameByTheSixBytesAfterItsHeader) {
  // MPEG-1 Layer III, 128 kbit/s at 44100 Hz, single channel: 417 bytes, 26 ms.
  const auto frame = [](size_t first_nonzero) {
    std::string bytes = "\xFF\xFB\x90\xC0" + std::string(413, '\0');
    bytes[first_nonzero] = 1;
    return bytes;
  };
  for (const auto& [first_nonzero, frames] : {std::pair{10, 3}, {9, 4}, {4, 4}}) {
    const auto decoder = Open(kAudioFileMp3, frame(first_nonzero) + frame(4) + frame(4) + frame(4));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetTotalLengthMs(), frames * 26) << "first nonzero byte " << first_nonzero;
  }
}

TEST_F(FileDecoders, SkipAnAdtsHeaderShorterThanItself) {
  using namespace std::string_literals;
  const Packets frames = EncodeAll(*OpenEncoder(kAudioCodecAacLc), tone_.samples);
  const std::string file = Join(frames);
  const auto sound = Open(kAudioFileAac, file);
  ASSERT_NE(sound, nullptr);
  for (const int length : {0, 6}) {
    // A frame length in the header below the header's own seven bytes.
    const std::string bogus =
        "\xFF\xF1\x50\x80"s + static_cast<char>(length >> 3) + static_cast<char>(length << 5) + '\xFC';
    const auto decoder = Open(kAudioFileAac, frames[0] + bogus + file.substr(frames[0].size()));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetTotalLengthMs(), sound->GetTotalLengthMs()) << length;
    EXPECT_EQ(ReadToEnd(*decoder).size(), 21U * 1024 * 2) << length;
  }
}

// Frames of every length that the 13-bit field holds, each step landing on the next header, whichever version and
// protection the header names. Their bodies would read as headers too, so a step that falls short counts more frames.
TEST_F(FileDecoders, StepOverAdtsFramesByTheirWholeLengthField) {
  using namespace std::string_literals;
  const Packets frames = EncodeAll(*OpenEncoder(kAudioCodecAacLc), tone_.samples);
  std::string between = "\xFF\xE7\x50\x80\x01\x1F\x01"s;  // No sync word.
  const std::vector<std::pair<char, int>> headers = {{'\xF1', 7},    {'\xF0', 8},    {'\xF8', 2047}, {'\xF9', 2048},
                                                     {'\xF1', 2056}, {'\xF1', 4097}, {'\xF1', 8191}};
  for (const auto& [second_byte, length] : headers) {
    between += "\xFF"s + second_byte + '\x50' + static_cast<char>(0x80 | length >> 11) +
               static_cast<char>(length >> 3) + static_cast<char>(length << 5 | 0x1F) + '\xFC' +
               std::string(length - 7, '\xFF');
  }
  const auto decoder = Open(kAudioFileAac, frames[0] + between + Join(Packets(frames.begin() + 1, frames.end())));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetTotalLengthMs(), (frames.size() + headers.size()) * 1024 * 1000 / 44100);
}

// What is left to play after a seek: WAV from the whole sample frame at the time, MP3 from the first frame that ends
// at or after it, AAC from the frame that holds it; from the end when the time lies outside the file.
TEST_F(FileDecoders, SeekToTheFrameThatHoldsTheTime) {
  struct File {
    AudioFileType type;
    std::string bytes;
    size_t frame_samples;  // All channels counted; 0 for WAV.
    std::function<size_t(int64_t ms)> first_frame;
  };
  const std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000, 0.5)}, "-t -b 64");  // Frames of 24 ms.
  const File files[] = {
      {kAudioFileWav, WavBytes(tone_), 0, [](int64_t ms) { return static_cast<size_t>(ms * 44100 / 1000); }},
      {kAudioFileMp3, mp3, 1152, [](int64_t ms) { return static_cast<size_t>(ms == 0 ? 0 : (ms + 23) / 24 - 1); }},
      {kAudioFileAac, Adts(kAudioCodecAacLc, tone_.samples), 2 * 1024,
       [](int64_t ms) { return static_cast<size_t>(ms * 44100 / 1000 / 1024); }},
  };
  for (const auto& [type, bytes, frame_samples, first_frame] : files) {
    const auto decoder = Open(type, bytes);
    ASSERT_NE(decoder, nullptr);
    const int total_ms = decoder->GetTotalLengthMs();
    const size_t all = ReadToEnd(*decoder).size();
    for (int ms = -1; ms <= total_ms + 1; ++ms) {
      // The frames near the end are as good as any, and cheaper to decode again.
      if (type != kAudioFileWav && ms > 1 && ms < total_ms - 120) continue;
      SCOPED_TRACE(testing::Message() << "type " << type << ", seek to " << ms << " of " << total_ms << " ms");
      const bool outside = ms < 0 || ms > total_ms;
      EXPECT_EQ(decoder->Seek(ms), outside ? total_ms : ms);
      const size_t skipped = outside ? all : frame_samples > 0 ? frame_samples * first_frame(ms) : 2 * first_frame(ms);
      EXPECT_EQ(ReadToEnd(*decoder).size(), all - std::min(skipped, all));
    }
  }
}

TEST_F(FileDecoders, OpenNothingButAFileOfTheirKind) {
  EXPECT_EQ(CreateAudioFileDecoder(3), nullptr);
  EXPECT_EQ(CreateAudioFileDecoder(-1), nullptr);
  WriteFile(folder_.File("empty"), "");
  for (const AudioFileType type : {kAudioFileWav, kAudioFileMp3, kAudioFileAac}) {
    SCOPED_TRACE(type);
    const std::unique_ptr<IAudioFileDecoder> decoder(CreateAudioFileDecoder(type));
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->Open(nullptr));
    EXPECT_FALSE(decoder->Open(folder_.File("missing").c_str()));
    EXPECT_FALSE(decoder->Open(folder_.File("empty").c_str()));
    int16_t sample = 0;
    EXPECT_EQ(decoder->GetPCMData(&sample, sizeof sample), 0);
    EXPECT_EQ(decoder->GetTotalLengthMs(), 0);
  }
}

TEST_F(FileDecoders, RefuseAWavHeaderThatMakesNoSense) {
  using namespace std::string_literals;
  const std::pair<size_t, std::string> changes[] = {
      {22, "\0\0"s}, {24, "\0\0\0\0"s}, {24, "\0\0\0\x80"s}, {34, "\0\0"s}, {16, "\xF0\xFF\xFF\xFF"s},
      {20, "\3\0"s}};  // No channels, no rate, a rate beyond 2^31, 0 bits, a format longer than the file, floats.
  for (const auto& [at, bytes] : changes) {
    EXPECT_EQ(Open(kAudioFileWav, WavBytes(tone_).replace(at, bytes.size(), bytes)), nullptr) << "at byte " << at;
  }
}

// The extensible format code, and a chunk of odd length before the format, padded to an even length as chunks are.
TEST_F(FileDecoders, ReadTheExtensibleWavFormatAndSkipPaddedChunks) {
  using namespace std::string_literals;
  const std::string plain = WavBytes(tone_);
  const std::string odd_chunk = "LIST\3\0\0\0abc\0"s;
  for (const std::string& file :
       {std::string(plain).replace(20, 2, "\xFE\xFF"), std::string(plain).insert(12, odd_chunk)}) {
    const auto wav = Open(kAudioFileWav, file);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(ReadToEnd(*wav), tone_.samples);
  }
}

TEST_F(FileDecoders, PlayOnBehindAnUndecodableMp3Frame) {
  std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000)}, "-t -b 64");
  mp3[10 * 192 + 10] = 0x10;  // A switch to the normal window.
  const Pcm pcm = ReadToEnd(*Open(kAudioFileMp3, mp3));
  EXPECT_GE(pcm.size(), (mp3.size() / 192 - 3) * 1152);
  EXPECT_GT(FitSine(Between(pcm, 48000, 0.5, 0.9), 440, 48000).snr_db, 40);
}

TEST_F(FileDecoders, SilenceAnMp3FrameWhoseCrcIsWrong) {
  constexpr size_t kFrameBytes = 192;
  constexpr size_t kFrameSamples = 1152;
  constexpr size_t kDamaged = 20;
  std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000)}, "-t -b 64 -p");
  const Pcm sound = ReadToEnd(*Open(kAudioFileMp3, mp3));
  mp3[kDamaged * kFrameBytes + 4] ^= 1;  // In the check word that follows the header.
  const Pcm damaged = ReadToEnd(*Open(kAudioFileMp3, mp3));
  ASSERT_EQ(damaged.size(), sound.size());
  const auto frame_end = [](const Pcm& pcm, size_t frame) {
    return PcmView(pcm).subspan((frame + 1) * kFrameSamples - 64, 64);
  };
  EXPECT_GT(Peak(frame_end(sound, kDamaged)), 1000);
  EXPECT_EQ(Peak(frame_end(damaged, kDamaged)), 0) << "the previous frame has died away";
  EXPECT_TRUE(std::ranges::equal(PcmView(damaged).subspan((kDamaged + 2) * kFrameSamples),
                                 PcmView(sound).subspan((kDamaged + 2) * kFrameSamples)));
}

TEST_F(FileDecoders, SkipJunkBetweenMp3FramesUnlessThereIsTooMuch) {
  constexpr size_t kFrameBytes = 192;
  const std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000)}, "-t -b 64");
  const auto with_junk = [&](size_t stretches, size_t bytes) {
    std::string file = mp3;
    for (size_t i = stretches; i > 0; --i) file.insert((i + 1) * kFrameBytes, bytes, '\0');
    return Open(kAudioFileMp3, file);
  };
  const Pcm sound = ReadToEnd(*Open(kAudioFileMp3, mp3));
  for (const auto& [stretches, bytes] : {std::pair{20, 50}, {1, 34000}}) {
    const auto decoder = with_junk(stretches, bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetTotalLengthMs(), mp3.size() / kFrameBytes * 24);
    EXPECT_EQ(ReadToEnd(*decoder), sound);
  }
  EXPECT_EQ(with_junk(21, 50), nullptr);
  EXPECT_EQ(with_junk(1, 35000), nullptr);
}

TEST_F(FileDecoders, SurviveCutAndDamagedFiles) {
  Random random;
  for (const auto& [type, file] : {std::pair{kAudioFileWav, WavBytes(tone_)},
                                   {kAudioFileMp3, EncodeMp3(tone_)},
                                   {kAudioFileAac, Adts(kAudioCodecAacLc, tone_.samples)}}) {
    for (int round = 0; round < 60; ++round) {
      std::string bytes = file.substr(0, round % 2 ? file.size() : random.Between(1, round < 20 ? 60 : file.size()));
      for (int i = 0; i < round / 4; ++i) {
        bytes[random.Next() % std::min<size_t>(bytes.size(), round % 3 ? 5000 : 48)] = static_cast<char>(random.Next());
      }
      const auto decoder = Open(type, bytes);
      if (!decoder) continue;
      ReadToEnd(*decoder);
      EXPECT_LE(decoder->Seek(random.Between(-100, 600)), decoder->GetTotalLengthMs());
      ReadToEnd(*decoder);
    }
  }
}

}  // namespace
}  // namespace test
