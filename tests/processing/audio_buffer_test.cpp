/*
 * Sends chunks of 10 ms through AudioBuffer and checks the splitting and merging of bands, the
 * mixdown, and that its integer and float views agree after a write to either.
 */
#include "processing/audio_buffer.h"

#include "module_fixture.h"
#include "support/measures.h"

namespace vozerididozirar {
namespace {

using namespace test;

TEST(AudioBuffer, PutsAToneInItsBandAndMergesItBackClean) {
  const struct {
    int rate_hz, tone_hz, band;
  } kCases[] = {{32000, 3000, 0}, {32000, 12000, 1}, {48000, 3000, 0}, {48000, 12000, 1}, {48000, 19000, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.tone_hz << " Hz at " << c.rate_hz);
    const int frames = c.rate_hz / 100;
    AudioBuffer buffer(frames, 2, frames, 2, frames);
    ASSERT_EQ(buffer.band_count(), c.rate_hz / 16000);
    // Only the second channel carries the tone. The first must come out as exact zeros, so any
    // leak between channels shows.
    const Pcm input = Interleave(Silence(c.rate_hz, 0.3), Sine(c.tone_hz, c.rate_hz, 0.3));
    Pcm output;
    for (size_t start = 0; start < input.size(); start += 2 * frames) {
      AudioFrame frame = FrameAt(input, start, c.rate_hz, 2);
      buffer.LoadFrame(&frame);
      buffer.SplitBands();
      buffer.MergeBands();
      buffer.StoreFrame(&frame, true);
      output.insert(output.end(), frame.samples, frame.samples + 2 * frames);
    }

    // The buffer still holds the last chunk, by which time the filters have settled. Bands are 8
    // kHz wide, so 19000 Hz belongs in band 2, and a sine of amplitude 10000 has an RMS of 7071.
    for (int band = 0; band < buffer.band_count(); ++band) {
      const double rms = Rms(PcmView(buffer.Int16ChannelsOfBandReadOnly(band)[1], kSplitBandFrames));
      EXPECT_NEAR(rms, band == c.band ? 7071 : 0, band == c.band ? 1000 : 50) << "band " << band;
    }
    const SineFit fit = FitSine(Channel(output, 1), c.tone_hz, c.rate_hz);
    EXPECT_NEAR(Db(fit.amplitude / 10000), 0, 1.5);
    EXPECT_GT(fit.snr_db, 45);
    EXPECT_EQ(Peak(Channel(output, 0)), 0);
  }
}

TEST(AudioBuffer, MixesDownTowardsZero) {
  AudioBuffer buffer(160, 2, 160, 1, 160);
  AudioFrame frame(nullptr, 160, 16000, 2);
  std::ranges::copy(Pcm{-3, 0, 3, 0, 32767, 32767}, frame.samples);
  buffer.LoadFrame(&frame);
  // -3 and 0 average to -1.5 and give -1, where a shift would give -2. Two samples of 32767 must
  // not overflow when summed.
  EXPECT_EQ(Pcm(buffer.MixedLowBand(), buffer.MixedLowBand() + 3), (Pcm{-1, 1, 32767}));
  EXPECT_EQ(buffer.Int16ChannelsOfBand(1), nullptr);
}

TEST(AudioBuffer, ViewsFollowWritesAndSavedBandsLastOneChunk) {
  AudioBuffer buffer(160, 2, 160, 2, 160);
  const std::vector<float> half(160, 0.5f);
  // The keyboard pointer is offset by one, so that its address differs from the other two.
  const float* const channels[] = {half.data(), half.data(), half.data() + 1};
  buffer.LoadFloat(channels, kLayoutStereoKeyboard);
  EXPECT_EQ(buffer.keyboard_channel(), channels[2]);
  EXPECT_EQ(buffer.MixedLowBand()[0], 16384);

  buffer.SaveLowBands();
  buffer.Int16BandsOfChannel(1)[0][0] = 0;
  // The mean of 0 and 16384, which shows that the mixdown is made anew after a write. The float
  // write below does the same in 16-bit scale: 100 and 0 give 50.
  EXPECT_EQ(buffer.MixedLowBand()[0], 8192);
  buffer.FloatChannels()[0][0] = 100;
  EXPECT_EQ(buffer.MixedLowBand()[0], 50);
  // The saved copy keeps the value from before both writes, until the next load drops it.
  EXPECT_EQ(buffer.SavedLowBand(1)[0], 16384);

  buffer.LoadFloat(channels, kLayoutStereo);
  EXPECT_EQ(buffer.SavedLowBand(1), nullptr);
  EXPECT_EQ(buffer.keyboard_channel(), nullptr);
}

}  // namespace
}  // namespace vozerididozirar
