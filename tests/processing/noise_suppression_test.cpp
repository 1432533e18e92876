#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "module_fixture.h"
#include "processing/noise/fixed_ns.h"
#include "reference/noise_suppressor.h"
#include "support/measures.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

Pcm Suppress(const Pcm& input, int rate_hz, NoiseAggressiveness level) {
  const Module module = NewModule();
  module->GetNoiseSuppression()->SetEnabled(true);
  EXPECT_EQ(module->GetNoiseSuppression()->set_aggressiveness(level), kProcOk);
  EXPECT_EQ(module->GetNoiseSuppression()->set_aggressiveness(NoiseAggressiveness{4}), kProcBadParameter);
  return Process(*module, input, rate_hz);
}

double GainBetweenDb(PcmView input, PcmView output, int rate_hz, double from_s, double to_s) {
  return GainDb(Between(input, rate_hz, from_s, to_s), Between(output, rate_hz, from_s, to_s));
}

/// A vowel-like sound: the first ten harmonics of 200 Hz.
Pcm Harmonics(int rate_hz, double seconds, double rms) {
  Pcm sum;
  for (int harmonic = 1; harmonic <= 10; ++harmonic) sum = Add(sum, Sine(200 * harmonic, rate_hz, seconds, 1000));
  return WithRms(sum, rms);
}

TEST(NoiseSuppression, LowersSteadyNoiseByItsPolicyAndSparesAVowel) {
  constexpr std::array kReductionDb = {6, 12, 18, 21};
  constexpr double kNoiseRms = 500;
  for (const int rate_hz : {8000, 16000, 32000}) {
    // The thresholds have been tuned twice when the vowel comes, 17 dB above the noise.
    const Pcm vowel = Concat(Silence(rate_hz, 12), Harmonics(rate_hz, 0.4, kNoiseRms * 7.08));
    const Pcm input = Add(WhiteNoise(rate_hz, 12.5, kNoiseRms), vowel);
    for (const auto level : {kNoiseMild, kNoiseModerate, kNoiseStrong, kNoiseStrongest}) {
      SCOPED_TRACE(testing::Message() << rate_hz << " Hz, policy " << level);
      const Pcm output = Suppress(input, rate_hz, level);
      EXPECT_NEAR(GainBetweenDb(input, output, rate_hz, 4, 5), -kReductionDb[level], 1.5);
      EXPECT_NEAR(GainBetweenDb(input, output, rate_hz, 10.5, 11.9), -kReductionDb[level], 1.5);
      EXPECT_NEAR(GainBetweenDb(input, output, rate_hz, 12.05, 12.35), 0, 1);
    }
  }
}

TEST(NoiseSuppression, BringsNoisySpeechCloserToTheCleanSpeech) {
  const Pcm speech = Speech(16000, 12);
  const Pcm noisy = Add(speech, WhiteNoise(16000, 12, 1500));
  const Pcm output = Suppress(noisy, 16000, kNoiseStrong);
  const Pcm late_speech = Delay(speech, 96);
  const double before_db = SnrDb(Between(speech, 16000, 3), Between(noisy, 16000, 3));
  EXPECT_GT(SnrDb(Between(late_speech, 16000, 3), Between(output, 16000, 3)), before_db + 1);
}

TEST(NoiseSuppression, RecoversFromExtremeInput) {
  for (const int rate_hz : {8000, 32000}) {
    Pcm input;
    for (const Pcm& part : {Square(50, rate_hz, 0.3), WhiteNoise(rate_hz, 0.3, 0.5), WhiteNoise(rate_hz, 3, 30000),
                            Pcm(rate_hz, -32768), Silence(rate_hz, 0.2), Square(rate_hz / 2, rate_hz, 0.5),
                            WhiteNoise(rate_hz, 1, 1), WhiteNoise(rate_hz, 12, 300)}) {
      input = Concat(input, part);
    }
    EXPECT_LT(GainBetweenDb(input, Suppress(input, rate_hz, kNoiseStrongest), rate_hz, 16, 18), -18) << rate_hz;
  }
}

TEST(FixedNs, DelaysEveryBandAlikeAndStartsFromSilence) {
  FixedNsInstance* suppressor = nullptr;
  ASSERT_EQ(FixedNs_Create(&suppressor), 0);
  EXPECT_EQ(FixedNs_Init(suppressor, 44100), -1);
  for (const auto& [rate_hz, lag] : {std::pair{48000, 96U}, {8000, 48U}, {48000, 96U}}) {
    ASSERT_EQ(FixedNs_Init(suppressor, rate_hz), 0);
    EXPECT_EQ(FixedNs_SetPolicy(suppressor, 4), -1);
    const std::array input = {WhiteNoise(16000, 0.5, 3000, 1), WhiteNoise(16000, 0.5, 3000, 2),
                              WhiteNoise(16000, 0.5, 3000, 3)};
    auto output = input;
    for (size_t start = 0; start < input[0].size(); start += rate_hz == 8000 ? 80 : 160) {
      int16_t* const bands[] = {&output[0][start], &output[1][start], &output[2][start]};
      FixedNs_Process(suppressor, bands, 3, bands);
    }
    for (int band = 0; band < 3; ++band) EXPECT_EQ(FindLag(input[band], output[band], 200), lag) << "band " << band;
    for (int band = 1; band < 3; ++band) EXPECT_EQ(Peak(PcmView(output[band]).first(lag)), 0) << "band " << band;
  }
  FixedNs_Free(suppressor);
}

TEST(FixedNs, TakesOnlyItsRatesAndPoliciesAndKeepsTheOldPolicy) {
  EXPECT_EQ(FixedNs_Init(nullptr, 16000), -1);
  const Pcm input = Add(Speech(16000, 1), WhiteNoise(16000, 1, 1000));
  // The output of a suppressor that was given `policies` in turn.
  const auto suppressed = [&](std::initializer_list<std::pair<int, int>> policies) {
    FixedNsInstance* suppressor = nullptr;
    EXPECT_EQ(FixedNs_Create(&suppressor), 0);
    EXPECT_EQ(FixedNs_Init(suppressor, 16000), 0);
    for (const auto& [policy, result] : policies) EXPECT_EQ(FixedNs_SetPolicy(suppressor, policy), result) << policy;
    Pcm output = input;
    for (size_t start = 0; start < output.size(); start += 160) {
      int16_t* const bands[] = {&output[start]};
      FixedNs_Process(suppressor, bands, 1, bands);
    }
    FixedNs_Free(suppressor);
    return output;
  };
  const Pcm mildest = suppressed({}), strongest = suppressed({{3, 0}});
  EXPECT_NE(mildest, strongest);
  EXPECT_EQ(suppressed({{3, 0}, {4, -1}, {-1, -1}, {INT32_MIN, -1}}), strongest);
  EXPECT_EQ(suppressed({{3, 0}, {0, 0}}), mildest);

  FixedNsInstance* suppressor = nullptr;
  ASSERT_EQ(FixedNs_Create(&suppressor), 0);
  for (const int rate_hz : {0, -8000, 7999, 8001, 11025, 22050, 24000, 44100, 96000}) {
    EXPECT_EQ(FixedNs_Init(suppressor, rate_hz), -1) << rate_hz;
  }
  for (const int rate_hz : {8000, 16000, 32000, 48000}) EXPECT_EQ(FixedNs_Init(suppressor, rate_hz), 0) << rate_hz;
  FixedNs_Free(suppressor);
}

/// Speech in changing noise, with level jumps, clipping and stretches of digital silence: every path of the estimators,
/// over more than two threshold updates.
Pcm VariedInput(int rate_hz, double seconds, uint64_t seed) {
  const double part_s = seconds / 8;
  Pcm input;
  for (const Pcm& part :
       {WhiteNoise(rate_hz, part_s, 200, seed),
        Add(Speech(rate_hz, part_s), WhiteNoise(rate_hz, part_s, 400, seed + 1)), Silence(rate_hz, 0.05),
        Scale(Speech(rate_hz, part_s, Talker::kPlayer), 8), WhiteNoise(rate_hz, part_s, 20, seed + 2),
        Add(Sine(300, rate_hz, part_s, 3000), WhiteNoise(rate_hz, part_s, 1500, seed + 3)), Silence(rate_hz, 0.3),
        Add(Speech(rate_hz, part_s), WhiteNoise(rate_hz, part_s, 100, seed + 4)),
        Scale(WhiteNoise(rate_hz, part_s, 3000, seed + 5), 0.01),
        Add(Speech(rate_hz, part_s, Talker::kPlayer), WhiteNoise(rate_hz, part_s, 800, seed + 6)),
        // A loud whistle that starts and stops dead over a faint hiss: at its onset the noise has far to climb.
        WhiteNoise(rate_hz, 0.5, 3, seed + 7),
        Add(Sine(1000, rate_hz, 0.3, 2000), WhiteNoise(rate_hz, 0.3, 3, seed + 8)), Silence(rate_hz, 0.2)}) {
    input = Concat(input, part);
  }
  return input;
}

/// Faint and loud noise in turn, a second each, then loud noise that lasts: at the first tuning the likelihood has seen
/// its noise frames at the very bottom of its range. From a faint enough start, the first loud second is speech beyond
/// doubt, while the bins that its onset left behind still look like noise.
Pcm LevelJumps(int rate_hz, double seconds, double faint_rms) {
  Pcm input;
  for (int part = 0; input.size() < seconds * rate_hz; ++part) {
    input = Concat(input, WhiteNoise(rate_hz, part < 5 ? 1 : seconds - part, part % 2 ? 3000 : faint_rms, part + 1));
  }
  return input;
}

/// A loud whistle that holds for two seconds over a faint hiss. The noise estimate climbs to the whistle while the SNR
/// of the frame before stays at its cap: the likelihood ratio of the whistle's bins sinks as low as the suppressor
/// counts.
Pcm LastingWhistle(int rate_hz, double seconds) {
  const Pcm whistle = Add(Sine(1000, rate_hz, 2.2, 20000), WhiteNoise(rate_hz, 2.2, 3, 2));
  return Concat(Concat(WhiteNoise(rate_hz, 3, 3), whistle), WhiteNoise(rate_hz, seconds - 5.2, 3, 3));
}

/// Speech in steady noise, whose likelihood stands far from its threshold on either side.
Pcm SpeechInNoise(int rate_hz, double seconds) {
  return Add(Speech(rate_hz, seconds), WhiteNoise(rate_hz, seconds, 300));
}

/// Speech in a faint hiss: a loud frame that the gains hardly touch keeps nearly all its energy, whose ratio to the
/// input's is then rounded close to 32 bits.
Pcm SpeechInHiss(int rate_hz, double seconds) {
  return Add(Speech(rate_hz, seconds), WhiteNoise(rate_hz, seconds, 20));
}

/// A loud hum, then steady noise: a start-up spectrum that falls steeply from its lowest bins.
Pcm HumThenNoise(int rate_hz, double seconds) {
  return Concat(Sine(50, rate_hz, 0.5, 10000), WhiteNoise(rate_hz, seconds - 0.5, 300));
}

/// `clicks_s` of one click per frame, placed where the analysis window leaves it whole and where the window of the next
/// frame shuts it out: a perfectly flat spectrum, frame after frame. Then speech in noise. The flatness settles in one
/// histogram slot for all but the first 16 frames, so 1.7 s fill the 30% of the frames between tunings that its peak
/// must hold to be believed, and 1.69 s fall one frame short.
Pcm FlatThenSpeech(int rate_hz, double seconds, double clicks_s) {
  const int block = rate_hz / 100;
  const int overlap = (rate_hz == 8000 ? 128 : 256) - block;
  Pcm clicks(static_cast<size_t>(clicks_s * rate_hz));
  for (size_t i = block - overlap; i < clicks.size(); i += block) clicks[i] = 10000;
  return Concat(clicks, SpeechInNoise(rate_hz, seconds - clicks_s));
}

/// Noise that repeats every frame, under a little fresh noise, then speech in noise. The flatness of the first part
/// falls just below (with `fresh_rms` 100) or between (250) the histogram slots whose merged peak is the lowest
/// position that still counts as noise.
Pcm RepeatingNoise(int rate_hz, double seconds, double fresh_rms) {
  const Pcm frame = WhiteNoise(rate_hz, 0.01, 1000, 77);
  Pcm repeating;
  while (repeating.size() < 2.2 * rate_hz) repeating.insert(repeating.end(), frame.begin(), frame.end());
  repeating.resize(static_cast<size_t>(2.2 * rate_hz));
  return Concat(Add(repeating, WhiteNoise(rate_hz, 2.2, fresh_rms, 3)), SpeechInNoise(rate_hz, seconds - 2.2));
}

/// Two tones taking turns every 50 ms, `seconds` long.
Pcm ToneTurns(int rate_hz, double seconds, double amplitude) {
  Pcm tones;
  for (int turn = 0; turn * 0.05 < seconds; ++turn) {
    tones = Concat(tones, Sine(turn % 2 ? 2500 : 500, rate_hz, 0.05, amplitude));
  }
  tones.resize(static_cast<size_t>(seconds * rate_hz));
  return tones;
}

/// Tones that take turns well above the hiss of the first two seconds, then the same, louder, in bursts `gap_s` apart:
/// their spectra stay far from that of the pauses, so the spectral difference settles high above its usual range. With
/// gaps of 50 ms the frames taken for noise have a likelihood ratio whose mean lies just below the highest that still
/// tunes its threshold.
Pcm ToneBursts(int rate_hz, double seconds, double gap_s) {
  Pcm input = Concat(WhiteNoise(rate_hz, 2, 30), ToneTurns(rate_hz, 3.2, 150));
  while (input.size() < seconds * rate_hz)
    input = Concat(Concat(input, ToneTurns(rate_hz, 0.4, 250)), Silence(rate_hz, gap_s));
  return Add(input, WhiteNoise(rate_hz, seconds, 30, 4));
}

TEST(FixedNs, FollowsItsArithmeticToTheBit) {
  const auto varied = [](int rate_hz, double seconds) { return VariedInput(rate_hz, seconds, 1); };
  const auto jumps = [](int rate_hz, double seconds) { return LevelJumps(rate_hz, seconds, 30); };
  const auto deep_jumps = [](int rate_hz, double seconds) { return LevelJumps(rate_hz, seconds, 10); };
  const auto flat_enough = [](int rate_hz, double seconds) { return FlatThenSpeech(rate_hz, seconds, 1.7); };
  const auto flat_too_short = [](int rate_hz, double seconds) { return FlatThenSpeech(rate_hz, seconds, 1.69); };
  const auto too_rough = [](int rate_hz, double seconds) { return RepeatingNoise(rate_hz, seconds, 100); };
  const auto just_flat = [](int rate_hz, double seconds) { return RepeatingNoise(rate_hz, seconds, 250); };
  const auto bursts = [](int rate_hz, double seconds) { return ToneBursts(rate_hz, seconds, 0.1); };
  const auto close_bursts = [](int rate_hz, double seconds) { return ToneBursts(rate_hz, seconds, 0.05); };
  const struct {
    int rate_hz;
    int bands;
    int policy;
    double seconds;
    Pcm (*first_band)(int rate_hz, double seconds);
  } kCases[] = {{8000, 1, 3, 11, varied},         {16000, 1, 0, 6, varied},         {16000, 2, 1, 6, varied},
                {32000, 2, 3, 11, varied},        {48000, 3, 2, 6, varied},         {8000, 1, 3, 11, jumps},
                {16000, 1, 3, 6, LastingWhistle}, {8000, 1, 2, 2.5, SpeechInNoise}, {16000, 1, 3, 11, bursts},
                {16000, 1, 3, 3, SpeechInHiss},   {8000, 1, 3, 2.5, HumThenNoise},  {16000, 1, 0, 2.5, HumThenNoise},
                {16000, 1, 3, 2, deep_jumps},     {16000, 1, 3, 5.2, flat_enough},  {8000, 1, 3, 5.2, flat_too_short},
                {16000, 1, 3, 5.4, too_rough},    {16000, 1, 3, 5.4, just_flat},    {16000, 1, 3, 11, close_bursts}};
  for (const auto& [rate_hz, band_count, policy, seconds, first_band] : kCases) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << band_count << " bands, policy " << policy << ", "
                                    << seconds << " s");
    const int band_rate_hz = rate_hz == 8000 ? 8000 : 16000;
    const size_t block = band_rate_hz / 100;
    std::vector<Pcm> bands = {first_band(band_rate_hz, seconds), WhiteNoise(band_rate_hz, seconds, 700, 9),
                              Scale(VariedInput(band_rate_hz, seconds, 20), 0.3)};
    bands.resize(band_count);
    for (Pcm& band : bands) band.resize(bands[0].size());
    std::vector<Pcm> expected = bands;

    FixedNsInstance* suppressor = nullptr;
    ASSERT_EQ(FixedNs_Create(&suppressor), 0);
    ASSERT_EQ(FixedNs_Init(suppressor, rate_hz), 0);
    ASSERT_EQ(FixedNs_SetPolicy(suppressor, policy), 0);
    reference::NoiseSuppressor model(rate_hz);
    model.SetPolicy(policy);
    for (size_t start = 0; start + block <= bands[0].size(); start += block) {
      std::vector<int16_t*> frame, expected_frame;
      for (int band = 0; band < band_count; ++band) {
        frame.push_back(&bands[band][start]);
        expected_frame.push_back(&expected[band][start]);
      }
      FixedNs_Process(suppressor, frame.data(), band_count, frame.data());
      model.Process(expected_frame);
      for (int band = 0; band < band_count; ++band) {
        ASSERT_TRUE(std::equal(frame[band], frame[band] + block, expected_frame[band]))
            << "band " << band << ", frame " << start / block;
      }
    }
    FixedNs_Free(suppressor);
  }
}

}  // namespace
}  // namespace vozerididozirar
