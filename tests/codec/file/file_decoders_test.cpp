#include "support/file_decoders.h"

#include <gtest/gtest.h>

#include <numeric>

#include "codec/file/audio_file_decoder.h"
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

TEST_F(FileDecoders, DeliverEverythingUpToTheEnd) {
  EXPECT_EQ(ReadToEnd(*Open(kAudioFileWav, WavBytes(tone_))), tone_.samples);
  EXPECT_EQ(ReadToEnd(*Open(kAudioFileAac, Adts(kAudioCodecAacLc, tone_.samples))).size(), 21 * 1024 * 2);
  EXPECT_EQ(ReadToEnd(*Open(kAudioFileAac, Adts(kAudioCodecHeAac, tone_.samples))).size(), 10 * 2048 * 2);
  const std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000, 0.5)}, "-t -b 64");
  EXPECT_EQ(ReadToEnd(*Open(kAudioFileMp3, mp3)).size(), mp3.size() / 192 * 1152);
}

TEST_F(FileDecoders, RefuseAWavHeaderThatMakesNoSense) {
  using namespace std::string_literals;
  const std::pair<size_t, std::string> changes[] = {
      {22, "\0\0"s}, {24, "\0\0\0\0"s}, {34, "\0\0"s}, {16, "\xF0\xFF\xFF\xFF"s}};
  for (const auto& [at, bytes] : changes) {
    EXPECT_EQ(Open(kAudioFileWav, WavBytes(tone_).replace(at, bytes.size(), bytes)), nullptr) << "at byte " << at;
  }
}

TEST_F(FileDecoders, PlayOnBehindAnUndecodableMp3Frame) {
  std::string mp3 = EncodeMp3({48000, 1, Sine(440, 48000)}, "-t -b 64");
  mp3[10 * 192 + 10] = 0x10;  // A switch to the normal window.
  const Pcm pcm = ReadToEnd(*Open(kAudioFileMp3, mp3));
  EXPECT_GE(pcm.size(), (mp3.size() / 192 - 3) * 1152);
  EXPECT_GT(FitSine(Between(pcm, 48000, 0.5, 0.9), 440, 48000).snr_db, 40);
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
