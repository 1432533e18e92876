#include <gtest/gtest.h>
#include <ravoaudio/ravoaudio.h>

#include <memory>

#include "support/files.h"
#include "support/measures.h"
#include "support/signals.h"

namespace varadid {
namespace {

using test::Pcm;

struct Formats {
  int from_hz;
  int to_hz;
  int from_channels;
  int to_channels;
};

std::ostream& operator<<(std::ostream& out, const Formats& f) {
  return out << f.from_hz << " Hz x " << f.from_channels << " to " << f.to_hz << " Hz x " << f.to_channels;
}

std::shared_ptr<IAudioConvert> MakeConverter(const Formats& f) {
  return {CreateAudioConvert(f.from_hz, f.to_hz, f.from_channels, f.to_channels), [](auto* made) { made->Destroy(); }};
}

/// Converts in pieces of random sizes between the two given.
Pcm ConvertStream(const Formats& formats, const Pcm& input, int min_bytes = 1 << 30, int max_bytes = 1 << 30) {
  const auto converter = MakeConverter(formats);
  const std::string bytes = test::ToBytes(input);
  test::Random random;
  Pcm output(1 << 18);
  size_t written = 0;
  for (size_t done = 0; done < bytes.size();) {
    const std::string piece = bytes.substr(done, random.Between(min_bytes, max_bytes));
    written += converter->Convert(reinterpret_cast<const int16_t*>(piece.data()), static_cast<int>(piece.size()),
                                  &output[written / 2]);
    done += piece.size();
  }
  output.resize(written / 2);
  return output;
}

constexpr Formats kUsualFormats[] = {{48000, 16000, 2, 1}, {16000, 44100, 1, 2},  {44100, 48000, 2, 2},
                                     {8000, 96000, 1, 1},  {192000, 32000, 2, 2}, {32000, 32000, 1, 2}};

TEST(Converter, KeepsAToneCleanBetweenFormats) {
  for (const Formats& f : kUsualFormats) {
    const Pcm output = ConvertStream(f, test::Duplicate(test::Sine(1000, f.from_hz), f.from_channels));
    ASSERT_EQ(std::ssize(output), f.to_hz * f.to_channels) << f;
    for (int channel = 0; channel < f.to_channels; ++channel) {
      const auto fit = test::FitSine(test::Channel(output, channel, f.to_channels), 1000, f.to_hz);
      EXPECT_GT(fit.snr_db, 75) << f;
      EXPECT_NEAR(test::Db(fit.amplitude / 10000), 0, 0.05) << f;
    }
  }
}

TEST(Converter, GivesTheSameBytesForAnyChunking) {
  for (const Formats& f : kUsualFormats) {
    const Pcm input = test::WhiteNoise(f.from_hz * f.from_channels, 0.205);
    const Pcm whole = ConvertStream(f, input);
    for (int max_bytes : {3, 700, 20000}) EXPECT_EQ(ConvertStream(f, input, 0, max_bytes), whole) << f;
  }
}

TEST(Converter, IsExactAtAnUnchangedRate) {
  const Pcm left = test::Counter(2200);
  const Pcm stereo = test::Interleave(left, test::Scale(left, -3));
  EXPECT_EQ(ConvertStream({22050, 22050, 2, 2}, stereo), stereo);
  EXPECT_EQ(ConvertStream({22050, 22050, 2, 1}, stereo), test::Scale(left, -1));
  EXPECT_EQ(ConvertStream({22050, 22050, 1, 2}, left), test::Duplicate(left));
}

// The buffers are exactly one block, so that a sanitizer sees any access beyond.
TEST(Converter, StaysWithinOneBlock) {
  for (const Formats& f : {Formats{22050, 22050, 2, 2},
                           {22050, 11025, 2, 2},
                           {8000, 22050, 2, 2},
                           {1600, 192000, 1, 2},
                           {384000, 100, 1, 1}}) {
    const Pcm input(f.from_hz / 100 * f.from_channels);
    Pcm output(f.to_hz / 100 * f.to_channels);
    EXPECT_EQ(MakeConverter(f)->ConvertFrame(input.data(), output.data()), 2 * std::ssize(output)) << f;
  }
  const auto converter = MakeConverter({11025, 44100, 1, 2});
  EXPECT_EQ(converter->GetInputBytesPer10ms(), 221);
  EXPECT_EQ(converter->GetOutputBytesPer10ms(), 1764);
}

TEST(Converter, GivesNothingForFormatsBeyondItsLimits) {
  const Pcm input = test::Counter(20000);
  for (const Formats& f : {Formats{48000, 48000, 3, 3},
                           {48000, 16000, 2, 3},
                           {48000, 16000, 0, 1},
                           {48000, 16000, 1, -1},
                           {50, 50, 1, 1},
                           {8000, 99, 1, 1},
                           {1500, 8000, 1, 1},
                           {-8000, -8000, 2, 2},
                           {192100, 8000, 2, 1},
                           {8000, 192100, 1, 2},
                           {INT32_MAX, INT32_MAX, 2, 2}}) {
    Pcm output(20000);
    EXPECT_EQ(MakeConverter(f)->ConvertFrame10ms(input.data(), output.data()), 0) << f;
    EXPECT_EQ(output, Pcm(20000)) << f;
    EXPECT_EQ(ConvertStream(f, input), Pcm()) << f;
  }
  EXPECT_EQ(ConvertStream({48000, 96100, 1, 1}, input), Pcm());
}

}  // namespace
}  // namespace varadid
