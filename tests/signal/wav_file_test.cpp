#include "signal/wav_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "signal/wav_header.h"
#include "support/files.h"

namespace vozerididozirar {
namespace {

using namespace std::string_literals;
using test::Pcm;

bool HasValidHeader(std::string bytes) {
  struct Source final : ReadableWav {
    size_t Read(void* buffer, size_t count) override {
      count = rest.copy(static_cast<char*>(buffer), count);
      rest.erase(0, count);
      return count;
    }
    std::string rest;
  } source;
  source.rest = std::move(bytes);
  int channels = 0, rate = 0, format = 0, sample_bytes = 0;
  uint32_t samples = 0;
  return ReadWavHeader(&source, &channels, &rate, &format, &sample_bytes, &samples);
}

TEST(WavFile, WritesLongFloatBlocksWithAnyChannelCount) {
  const test::TempDir dir;
  for (int channels : {1, 2, 3, 5, 6, 2500}) {
    const Pcm samples = test::Counter(15000);
    const std::vector<float> floats(samples.begin(), samples.end());
    WavFileWriter* writer = WavOut_Open(dir.File("out.wav").c_str(), 48000, channels);
    WavOut_WriteFloat(writer, floats.data(), 15000);
    EXPECT_EQ(WavOut_SampleCount(writer), 15000u);
    WavOut_Close(writer);
    EXPECT_EQ(test::ReadFile(dir.File("out.wav")), test::WavBytes({48000, channels, samples})) << channels;
  }
}

TEST(WavFile, ReadsToTheEndOfTheSamplesOrOfTheFile) {
  const test::TempDir dir;
  const Pcm samples = test::Counter(5000);
  const std::string bytes = test::WavBytes({22050, 2, samples});
  for (const auto& [file, count] : {std::pair{bytes + "LISTmore", 5000u}, {bytes.substr(0, 44 + 6000), 3000u}}) {
    test::WriteFile(dir.File("in.wav"), file);
    WavFileReader reader(dir.File("in.wav"));
    EXPECT_EQ(reader.sample_rate(), 22050);
    EXPECT_EQ(reader.num_channels(), 2);

    std::vector<float> floats(6000);
    ASSERT_EQ(reader.ReadSamples(6000, floats.data()), count);
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + count, floats.begin()));
    EXPECT_EQ(reader.ReadSamples(1, floats.data()), 0u);
  }
}

TEST(WavHeader, RefusesDamageToAnyField) {
  const std::string good = test::WavBytes({8000, 2, Pcm(4)});
  EXPECT_TRUE(HasValidHeader(good));
  for (size_t length = 0; length < kWavHeaderSize; ++length) EXPECT_FALSE(HasValidHeader(good.substr(0, length)));

  const std::pair<size_t, std::string> damages[] = {
      {0, "X"},   {4, "\x2B"}, {8, "X"},   {12, "X"},  {16, "\x11"}, {20, "\3"}, {22, "\0"s},
      {24, "\1"}, {28, "\1"},  {32, "\2"}, {34, "\4"}, {36, "LIST"}, {40, "\6"}, {40, "\xF0\xFF\xFF\xFF"}};
  for (const auto& [offset, text] : damages) {
    EXPECT_FALSE(HasValidHeader(std::string(good).replace(offset, text.size(), text))) << "at " << offset;
  }

  const std::string extended = std::string(good).replace(16, 1, "\x12");
  EXPECT_TRUE(HasValidHeader(std::string(extended).insert(36, "\0\0"s)));
  EXPECT_FALSE(HasValidHeader(std::string(extended).insert(36, "\1\0"s)));
}

TEST(WavHeader, AcceptsOnlyWhatItsFieldsCanHold) {
  EXPECT_TRUE(CheckWavParameters(1, 8000, kWavFormatMuLaw, 1, 0xFFFFFFFF - 36));
  EXPECT_FALSE(CheckWavParameters(1, 8000, kWavFormatMuLaw, 1, 0xFFFFFFFF - 35));
  EXPECT_FALSE(CheckWavParameters(1, 8000, kWavFormatALaw, 2, 0));
  EXPECT_FALSE(CheckWavParameters(1, 8000, kWavFormatPcm, 3, 0));
  EXPECT_FALSE(CheckWavParameters(65536, 8000, kWavFormatPcm, 2, 0));
  EXPECT_FALSE(CheckWavParameters(2, 1 << 30, kWavFormatPcm, 2, 0));
}

TEST(WavFileDeathTest, StopsOnEveryFailure) {
  const test::TempDir dir;
  EXPECT_DEATH(WavFileReader{dir.File("missing.wav")}, "Could not open wav file for reading.");
  EXPECT_DEATH(WavFileWriter(dir.File("missing/out.wav"), 8000, 1), "Could not open wav file for writing.");
  const int16_t half_a_frame = 0;
  EXPECT_DEATH(WavFileWriter(dir.File("out.wav"), 8000, 2).WriteSamples(&half_a_frame, 1), "CheckWavParameters");
  test::WriteFile(dir.File("text.wav"), "not audio");
  EXPECT_DEATH(WavFileReader{dir.File("text.wav")}, "Check failed: ReadWavHeader");
}

}  // namespace
}  // namespace vozerididozirar
