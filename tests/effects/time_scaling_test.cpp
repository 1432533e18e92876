#include <gmock/gmock.h>
#include <ravoaudio/audio_accelerate.h>

#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <memory>

#include "effects/fades.h"
#include "effects/pitch_search.h"
#include "support/measures.h"
#include "support/speech.h"

namespace test {
namespace {

using namespace varadid;
using testing::ElementsAre;

TEST(Accelerator, SizesItsInputInWholeFrames) {
  const std::unique_ptr<IAudioAccelerate> accelerator(CreateCAudioAccelerate());
  EXPECT_EQ(accelerator->SetFormat(8000, 1, 33), -1);
  accelerator->SetSpeedRate(1.5);
  EXPECT_EQ(accelerator->GetOutputBytes(), 2648);
  // 10 ms at the speed, rounded half away from zero, then up to whole frames.
  struct Case {
    int rate_hz, channels;
    double speed;
    int bytes;
  };
  for (const Case& c :
       {Case{8000, 1, 1.5, 240}, {44100, 3, 1.5, 2 * 1986}, {16000, 2, 0.5, 2 * 160}, {1000, 2, 0.15, 2 * 4}}) {
    EXPECT_EQ(accelerator->SetFormat(c.rate_hz, c.channels, 32), 0);
    accelerator->SetSpeedRate(c.speed);
    EXPECT_EQ(accelerator->GetOutputBytes(), c.bytes) << c.rate_hz << " Hz, " << c.channels << " channels, " << c.speed;
  }
}

TEST(Accelerator, GivesNothingForWhatItCannotDoAndCarriesOn) {
  const std::unique_ptr<IAudioAccelerate> accelerator(CreateCAudioAccelerate());
  const Pcm tone = Sine(440, 16000);
  Pcm block = tone;
  const auto process = [&](int rate_hz, int channels) {
    return accelerator->Process(block.data(), 16000, rate_hz, channels, 16);
  };
  EXPECT_EQ(process(16000, 1), 0);
  accelerator->SetEnable(true);
  accelerator->Reset();
  for (const auto& [rate_hz, channels] : {std::pair{16000, 0}, {16000, 17}, {0, 1}, {400000, 1}}) {
    EXPECT_EQ(process(rate_hz, channels), 0);
  }
  accelerator->SetTempoChange(-100);
  EXPECT_EQ(process(16000, 1), 0);
  EXPECT_EQ(block, tone);

  accelerator->SetTempoChange(100);
  EXPECT_NEAR(process(16000, 1), 8000, 800);
  for (const int rate_hz : {kMinAcceleratedRateHz, kMaxAcceleratedRateHz}) EXPECT_GE(process(rate_hz, 1), 0);
}

/// The library, set up on every block as the accelerator documents it.
Pcm Accelerate(soundtouch::SoundTouch& library, PcmView block, int rate_hz, int channels, double tempo_change) {
  library.setSampleRate(rate_hz);
  library.setChannels(channels);
  library.setRate(1.0);
  library.setPitch(1.0);
  library.setSetting(SETTING_USE_QUICKSEEK, 1);
  library.setSetting(SETTING_SEQUENCE_MS, 40);
  library.setSetting(SETTING_SEEKWINDOW_MS, 15);
  library.setSetting(SETTING_OVERLAP_MS, 8);
  const auto frames = static_cast<uint32_t>(block.size() / channels);
  library.putSamples(block.data(), frames);
  const auto room = static_cast<uint32_t>(std::ceil(100 / (tempo_change + 100)) * frames);
  Pcm out(room * channels);
  uint32_t received = 0;
  while (received < room) {
    const uint32_t more = library.receiveSamples(&out[received * channels], room - received);
    if (more == 0) break;
    received += more;
  }
  out.resize(received * channels);
  return out;
}

TEST(Accelerator, DrivesTheLibraryAsDocumented) {
  for (const auto& [rate_hz, channels, tempo_change] : {std::tuple{44100, 2, 50.0}, {16000, 1, -30.0}}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << channels << " channels, " << tempo_change << "%");
    const Pcm mono = Speech(rate_hz, 2);
    const Pcm input = channels == 1 ? mono : Interleave(mono, Scale(Delay(mono, 17), -0.5));
    const std::unique_ptr<IAudioAccelerate> accelerator(CreateCAudioAccelerate());
    accelerator->SetTempoChange(tempo_change);
    accelerator->SetEnable(true);
    soundtouch::SoundTouch library;
    library.setTempoChange(tempo_change);
    const size_t block = static_cast<size_t>(rate_hz / 100) * channels;
    size_t produced = 0;
    for (size_t at = 0; at + block <= input.size(); at += block) {
      // A reset flushes what the library holds into the next block's output.
      if (at == 100 * block) accelerator->Reset(), library.flush();
      const PcmView in = PcmView(input).subspan(at, block);
      Pcm got(in.begin(), in.end());
      got.resize(2 * block);
      got.resize(accelerator->Process(got.data(), static_cast<int>(block), rate_hz, channels, 16));
      const Pcm expected = Accelerate(library, in, rate_hz, channels, tempo_change);
      ASSERT_EQ(got, expected) << "block at " << at;
      produced += got.size();
    }
    // The pace a listener hears. The library still holds its last stretch at the end, up to some 60 ms of output
    // here; a tempo off by a tenth of its change would miss by more.
    const double pace = static_cast<double>(produced) / input.size();
    EXPECT_LE(pace, 100 / (100 + tempo_change));
    EXPECT_GE(pace, 100 / (100 + tempo_change) - 0.035);
  }
}

TEST(TimeCompression, TakesTheShortestPeriodOutOfSilenceAndCopiesWhatItCannotExamine) {
  struct Case {
    int rate_hz, channels, samples, result, kept;
  };
  for (const Case& c : {Case{8000, 1, 239, 0, 219},
                        {8000, 1, 238, -1, 238},
                        {44100, 2, 2390, 0, 2190},
                        {48000, 1, 1434, 0, 1314},
                        {22050, 1, 660, 1, 660},
                        {4000, 1, 120, 1, 120},
                        {16000, 0, 480, -1, 480}}) {
    const Pcm silence(c.samples);
    Pcm out(c.samples + 64, 1);
    int32_t kept = 0;
    EXPECT_EQ(AccelerateSoundProcess(c.rate_hz, c.channels, silence.data(), c.samples, out.data(), &kept), c.result);
    ASSERT_EQ(kept, c.kept) << c.rate_hz;
    EXPECT_EQ(Peak(PcmView(out).first(kept)), 0);
    EXPECT_EQ(Pcm(out.begin() + kept, out.end()), Pcm(out.size() - kept, 1)) << "written beyond its count";
  }
}

TEST(TimeCompression, RefusesMissingBuffersAndNegativeCounts) {
  const Pcm in(480);
  Pcm out(480, 7);
  int32_t kept = 99;
  EXPECT_EQ(AccelerateSoundProcess(16000, 1, in.data(), 480, out.data(), nullptr), -1);
  for (const auto& [input, output, samples] : {std::tuple{static_cast<const int16_t*>(nullptr), out.data(), 480},
                                               {in.data(), static_cast<int16_t*>(nullptr), 480},
                                               {in.data(), out.data(), -480}}) {
    kept = 99;
    EXPECT_EQ(AccelerateSoundProcess(16000, 1, input, samples, output, &kept), -1) << samples;
    EXPECT_EQ(kept, 0);
  }
  EXPECT_EQ(out, Pcm(480, 7));
}

TEST(PitchSearch, FindsTheTopOfAParabolaToTheSample) {
  for (const int multiplier : {1, 2, 4, 6}) {
    for (int offset = -multiplier; offset <= multiplier; ++offset) {
      const double top = offset / (2.0 * multiplier);
      Pcm points;
      for (const int x : {-1, 0, 1}) points.push_back(ToSample(10000 - 3000 * (x - top) * (x - top)));
      int index = 7;
      int16_t value = 0;
      ts_RefinePeak(points.data(), multiplier, &index, &value);
      EXPECT_EQ(index, 14 * multiplier + offset);
      // Where the table has a row for every step (one, two or four to a lag) the top comes out to the unit. With six
      // the nearest row lies up to a 48th of a lag away, and its rounded weights miss by up to 25.
      EXPECT_NEAR(value, 10000, multiplier == 6 ? 25 : 1) << multiplier << ", " << offset;
    }
  }
}

TEST(PitchSearch, FindsSeveralPeaksAndTheLagOfLeastDistortion) {
  Pcm values = {0, 50, 100, 50, 0, 0, 0, 400, 900, 400, 0, 0};
  int indices[2];
  int16_t heights[2];
  ts_FindPitchPeak(values.data(), 12, 2, 2, indices, heights);
  EXPECT_THAT(indices, ElementsAre(32, 8));
  EXPECT_THAT(heights, ElementsAre(900, 100));
  // Each peak takes two lags on either side with it, the first lag too, but no more: the third peak is the 70.
  Pcm three = {90, 100, 0, 0, 70, 0, 0, 120, 60, 0, 0, 0};
  int three_indices[3];
  int16_t three_heights[3];
  ts_FindPitchPeak(three.data(), 12, 3, 1, three_indices, three_heights);
  EXPECT_EQ(std::pair(three_indices[2], three_heights[2]), std::pair(8, int16_t{70}));
  // One peak may lie at the last lag, where the entry beyond tells whether the values still rise.
  for (const auto& [beyond, index, height] : {std::tuple{40, 10, 37}, {35, 10, 35}, {20, 8, 35}}) {
    Pcm rising = {10, 20, 35, static_cast<int16_t>(beyond), 0};
    ts_FindPitchPeak(rising.data(), 3, 1, 2, indices, heights);
    EXPECT_EQ(std::pair(indices[0], heights[0]), std::pair(index, static_cast<int16_t>(height))) << beyond;
  }

  const Pcm tone = Sine(200, 8000);
  int32_t distortion = 0;
  EXPECT_EQ(ts_LeastDistortionLag(&tone[100], 20, 100, 80, &distortion), 40);
  EXPECT_EQ(distortion, 0);
  // Noise whose latest 80 samples repeat what came 33 earlier: only the past is compared.
  Pcm echo = WhiteNoise(8000, 0.05);
  for (size_t i = 200; i < 280; ++i) echo[i] = echo[i - 33];
  EXPECT_EQ(ts_LeastDistortionLag(&echo[200], 20, 60, 80, &distortion), 33);
  EXPECT_EQ(distortion, 0);
  EXPECT_EQ(ts_LeastDistortionLag(&tone[100], 41, 40, 80, &distortion), -1);
  EXPECT_EQ(distortion, INT32_MAX);
}

TEST(Fades, AreLinear) {
  const Pcm loud(4, 1000), quiet(4, 200);
  Pcm out(4);
  int16_t gain_q14 = kOneQ14;
  ts_MixFade(loud.data(), quiet.data(), 4, &gain_q14, kOneQ14 / 4, out.data());
  EXPECT_THAT(out, ElementsAre(1000, 800, 600, 400));
  EXPECT_EQ(ts_Ramp(loud.data(), 4, gain_q14, 1 << 19, out.data()), kOneQ14);
  EXPECT_THAT(out, ElementsAre(0, 500, 1000, 1000));
  // The ramp's finer factor starts half a step up, so that every step rounds: full scale shows it.
  const Pcm full(3, 32767);
  EXPECT_EQ(ts_Ramp(full.data(), 3, 0, 1 << 19, out.data()), kOneQ14);
  EXPECT_THAT(out, ElementsAre(0, 16384, 32767, 1000));
  out = Pcm(5, 640);
  ts_FadeOut(out.data(), 1 << 14, 4);
  EXPECT_THAT(out, ElementsAre(640, 630, 620, 610, 640));
  out.resize(4);
  // A falling ramp stops at silence; a fade-in keeps where it got to.
  EXPECT_EQ(ts_Ramp(loud.data(), 4, kOneQ14, -(1 << 19), out.data()), 0);
  EXPECT_THAT(out, ElementsAre(1000, 500, 0, 0));
  gain_q14 = 0;
  ts_FadeIn(loud.data(), 4, &gain_q14, 1 << 14, out.data());
  EXPECT_THAT(out, ElementsAre(0, 16, 31, 47));
  EXPECT_EQ(gain_q14, kOneQ14 / 16);
}

// The overlap fades the output's last frames into the tail, then copies on only as much of the tail as the input
// had room for behind the output.
TEST(Fades, AnOverlapCopiesNoMoreOfTheTailThanTheInputHeld) {
  Pcm out = {100, 200, -1, -1, -1, -1};
  const Pcm tail = {400, 1, 2, 3, 4};
  ts_FadeOverPeriod(1, out.data(), 2, 4, tail.data(), 5, 1);
  // One frame fades at half weight, (200 + 400) / 2; two tail frames fill the input's length of four.
  EXPECT_THAT(out, ElementsAre(100, 300, 1, 2, -1, -1));
}

}  // namespace
}  // namespace test
