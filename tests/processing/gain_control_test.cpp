#include <cmath>
#include <optional>
#include <tuple>

#include "module_fixture.h"
#include "processing/gain/gain_core.h"
#include "processing/gain_control_for_new_agc.h"
#include "reference/gain_core.h"
#include "support/measures.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

Module NewGainModule(GainControl::GainMode mode) {
  Module module = NewModule();
  module->GetGainControl()->set_mode(mode);
  module->GetGainControl()->SetEnabled(true);
  return module;
}

/// A microphone whose gain is proportional to its level, steered by an analog core.
struct AnalogLoop {
  explicit AnalogLoop(int32_t start_level) : level(start_level) {
    GainCore_Init(&core, 0, 255, kCoreModeAnalog, 16000);
  }

  void Run(PcmView sound, bool echo = false) {
    for (; sound.size() >= 160; sound = sound.subspan(160)) {
      Pcm frame = Scale(sound.first(160), level / 128.0);
      int16_t* const bands[] = {frame.data()};
      bool warning = false;
      ASSERT_EQ(GainCore_AnalyzeCapture(&core, bands, 160), 0);
      ASSERT_EQ(GainCore_Process(&core, bands, 1, 160, bands, level, &level, echo, &warning), 0);
      warned |= warning;
    }
  }

  GainCoreInstance core;
  int32_t level;
  bool warned = false;
};

TEST(GainTable, StartsWithTheKnownEntriesForACall) {
  GainCoreInstance core;
  ASSERT_EQ(GainCore_Init(&core, 0, 255, kCoreModeDigital, 32000), 0);
  ASSERT_EQ(GainCore_SetConfig(&core, {.target_level_dbfs = 3, .compression_gain_db = 0}), 0);
  const GainTable& table = core.compressor.gain_table_q16;
  // Worked by hand from the table's rule. The analog target is 4 dB, so the limiter holds the entries below
  // 2 + (4 << 13) / 24660 = 3 on its line y = ((i - 1) * 49321 - (3 << 14) + 10) / 20 = -4923, -2457, 8 (the gain's
  // log10 in Q14); entry 3 is on the curve, flat for a compression gain of 0 at the highest gain of
  // max(4 - 3 - 7 / 3, 4 - 3) = 1 dB: y = 2^14 / 20 = 819. Each y becomes 2^(y * log2(10) + 16) through the two-slope
  // 2^x: exponents 15 + 30, 15 + 8222, 16 + 27 and 16 + 2721 in units of 2^-14.
  EXPECT_EQ(std::vector(table.begin(), table.begin() + 4), (std::vector{32814, 45708, 65620, 74080}));
}

TEST(GainTable, FollowsTheSoftKneeAlsoWhereItAttenuates) {
  const struct {
    int16_t compression_db, target_dbfs, analog_target_db;
    double highest_db, range_db;
  } kCases[] = {{9, 3, 8, 6, 6}, {0, 31, 4, -27, 0}, {12, 20, 9, -9, 8}, {90, 0, 45, 75, 60}};
  for (const auto& c : kCases) {
    GainTable table;
    ASSERT_EQ(GainCore_BuildGainTable(table, c.compression_db, c.target_dbfs, false, c.analog_target_db), 0);
    EXPECT_EQ(GainCore_BuildGainTable(table, 187, c.target_dbfs, false, c.analog_target_db), -1);
    const auto knee = [](double x) { return std::log1p(std::exp(x)); };
    for (int entry = 0; entry < 32; ++entry) {
      const double below_db = (entry - 1) * 3.0103 * 2 / 3;
      const double expected_db = c.highest_db - c.range_db * knee(c.range_db - below_db) / knee(c.range_db);
      EXPECT_NEAR(Db(table[entry] / 65536.0), expected_db, 0.2) << c.compression_db << " dB, entry " << entry;
    }
  }
}

TEST(GainTable, FollowsItsArithmeticToTheBitForEverySetting) {
  for (const GainCoreMode mode : {kCoreModeDigital, kCoreModeFixed}) {
    // The component takes up to 90 dB; the core takes more, up to where it refuses at both ends.
    for (int16_t compression_db = -3; compression_db <= 190; ++compression_db) {
      for (int16_t target_dbfs = 0; target_dbfs <= 31; ++target_dbfs) {
        for (const bool limiter : {false, true}) {
          GainCoreInstance core;
          ASSERT_EQ(GainCore_Init(&core, 0, 255, mode, 16000), 0);
          // Gains whose knee would be read past its table are refused, in fixed mode with the target added: the core
          // refuses exactly those that the model refuses, and builds the same table for the others.
          const bool accepted = GainCore_SetConfig(&core, {target_dbfs, compression_db, limiter}) == 0;
          reference::GainCore model(0, 255, mode, 16000);
          ASSERT_EQ(model.SetConfig(target_dbfs, compression_db, limiter), accepted)
              << "mode " << mode << ", " << compression_db << " dB, target " << target_dbfs;
          if (!accepted) continue;
          const GainTable& table = core.compressor.gain_table_q16;
          ASSERT_EQ(std::vector<int32_t>(table.begin(), table.end()), model.GainTable())
              << "mode " << mode << ", " << compression_db << " dB, target " << target_dbfs << ", limiter " << limiter;
        }
      }
    }
  }
}

TEST(GainCore, RefusesWhatItCannotDo) {
  GainCoreInstance core;
  EXPECT_EQ(GainCore_SetConfig(&core, {}), -1);
  EXPECT_EQ(core.last_error, kGainCoreUninitialized);
  EXPECT_EQ(GainCore_Init(&core, 0, 255, GainCoreMode{4}, 16000), -1);
  EXPECT_EQ(GainCore_Init(&core, 7, 7, kCoreModeAnalog, 16000), -1);
  EXPECT_EQ(GainCore_SetConfig(&core, {.target_level_dbfs = 32}), -1);
  EXPECT_EQ(core.last_error, kGainCoreBadParameter);
  core.last_error = GainCoreError{};
  EXPECT_EQ(GainCore_SetConfig(&core, {.limiter = 2}), -1);
  EXPECT_EQ(core.last_error, kGainCoreBadParameter);

  for (const auto& [gain_db, result] : {std::pair<int16_t, int>{-2, -1}, {-1, 0}, {186, 0}, {187, -1}, {192, -1}}) {
    EXPECT_EQ(GainCore_SetConfig(&core, {.compression_gain_db = gain_db}), result) << gain_db;
  }
  GainCoreConfig config;
  EXPECT_EQ(GainCore_GetConfig(&core, &config), 0);
  EXPECT_EQ(config.compression_gain_db, 186);
  EXPECT_EQ(GainCore_FeedRender(&core, Silence(16000).data(), 80), -1);
  EXPECT_EQ(GainCore_GetConfig(&core, nullptr), -1);
  EXPECT_EQ(core.last_error, kGainCoreNullPointer);

  // Without an instance there is no last error to set.
  EXPECT_EQ(GainCore_Create(nullptr), -1);
  EXPECT_EQ(GainCore_SetConfig(nullptr, {}), -1);
  EXPECT_EQ(GainCore_GetConfig(nullptr, &config), -1);
  EXPECT_EQ(GainCore_FeedRender(nullptr, Silence(16000).data(), 160), -1);
}

TEST(GainCore, TakesOnlyItsLevelRangesAndWholeFrames) {
  // Limits must leave room between them and stay below 2^26; the emulated microphone brings its own.
  const struct {
    GainCoreMode mode;
    int32_t min_level, max_level;
    int result;
  } kLimits[] = {{kCoreModeAnalog, 0, 255, 0},
                 {kCoreModeAnalog, 254, 255, 0},
                 {kCoreModeAnalog, 255, 255, -1},
                 {kCoreModeAnalog, 256, 255, -1},
                 {kCoreModeAnalog, 0, (1 << 26) - 1, 0},
                 {kCoreModeAnalog, 0, 1 << 26, -1},
                 {kCoreModeAnalog, -20, -10, -1},
                 {kCoreModeFixed, 7, 7, -1},
                 {kCoreModeDigital, 7, 7, 0},
                 {kCoreModeDigital, 0, 1 << 26, 0},
                 {GainCoreMode{-1}, 0, 255, -1}};
  for (const auto& [mode, min_level, max_level, result] : kLimits) {
    GainCoreInstance core;
    EXPECT_EQ(GainCore_Init(&core, min_level, max_level, mode, 16000), result)
        << "mode " << mode << ", " << min_level << " to " << max_level;
  }

  // A frame is 10 ms at 8 kHz and at the band rate of 16 kHz otherwise; other rates have no frame.
  const Pcm samples = Speech(16000, 0.01);
  for (const auto& [rate_hz, frame] : {std::pair{8000, 80}, {16000, 160}, {32000, 160}, {48000, 160}, {44100, 0}}) {
    for (const int count : {80, 160, 441, 0}) {
      SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << count << " samples");
      const int expected = frame != 0 && count == frame ? 0 : -1;
      GainCoreInstance core;
      GainCore_Init(&core, 0, 255, kCoreModeAnalog, rate_hz);
      Pcm band = samples;
      band.resize(441);
      int16_t* bands[] = {band.data()};
      int32_t level = 0;
      bool warning = false;
      EXPECT_EQ(GainCore_FeedRender(&core, band.data(), count), expected);
      EXPECT_EQ(GainCore_AnalyzeCapture(&core, bands, count), expected);
      EXPECT_EQ(GainCore_Process(&core, bands, 1, count, bands, 128, &level, false, &warning), expected);
      GainCore_Init(&core, 0, 255, kCoreModeDigital, rate_hz);
      EXPECT_EQ(GainCore_EmulateMicLevel(&core, bands, 1, count, 0, &level), expected);
    }
  }

  // The level that the caller reports must lie within the limits; a fixed gain needs no level.
  for (const auto& [mode, level_in, result] : {std::tuple{kCoreModeAnalog, 39, -1},
                                               {kCoreModeAnalog, 40, 0},
                                               {kCoreModeAnalog, 1000, 0},
                                               {kCoreModeAnalog, 1001, -1},
                                               {kCoreModeFixed, 1001, 0},
                                               {kCoreModeFixed, -5, 0}}) {
    GainCoreInstance core;
    ASSERT_EQ(GainCore_Init(&core, 40, 1000, mode, 16000), 0);
    Pcm band = samples;
    int16_t* bands[] = {band.data()};
    int32_t level = 0;
    bool warning = false;
    ASSERT_EQ(GainCore_AnalyzeCapture(&core, bands, 160), 0);
    EXPECT_EQ(GainCore_Process(&core, bands, 1, 160, bands, level_in, &level, false, &warning), result)
        << "mode " << mode << ", level " << level_in;
  }
  EXPECT_EQ(GainCore_Init(nullptr, 0, 255, kCoreModeAnalog, 16000), -1);
}

TEST(GainCore, SaturatesALoudUpperBand) {
  GainCoreInstance core;
  GainCore_Init(&core, 0, 255, kCoreModeFixed, 32000);
  ASSERT_EQ(GainCore_SetConfig(&core, {.compression_gain_db = 90}), 0);
  for (int frame = 0; frame < 20; ++frame) {
    Pcm low = Sine(1000, 16000, 0.01, 20);
    Pcm high = Square(2000, 16000, 0.01, 20000);
    int16_t* const bands[] = {low.data(), high.data()};
    int32_t level = 0;
    bool warning = false;
    ASSERT_EQ(GainCore_Process(&core, bands, 2, 160, bands, 0, &level, false, &warning), 0);
    ASSERT_TRUE(frame == 0 || high == Square(2000, 16000, 0.01)) << "frame " << frame;
  }
}

TEST(GainCore, AnalogLevelFollowsTheTalker) {
  const Pcm speech = Speech(16000, 20);
  AnalogLoop quiet(60);
  quiet.Run(Scale(speech, 0.2));
  EXPECT_GT(quiet.level, 120);

  AnalogLoop echoing(60);
  echoing.Run(Scale(speech, 0.2), /*echo=*/true);
  EXPECT_EQ(echoing.level, 60);

  AnalogLoop loud(200);
  loud.Run(speech);
  EXPECT_LT(loud.level, 160);
}

TEST(GainCore, ClippingCutsTheLevelAtOnceAndWarnsAtTheBottom) {
  AnalogLoop loop(200);
  // 33 ms at full scale; the short first burst takes the clipping measure past 16 bits.
  loop.Run(Concat(Silence(16000, 0.007), Square(500, 16000, 0.033)));
  EXPECT_EQ(loop.level, 180);

  // A microphone that clips whatever its level.
  Pcm clipped = Square(500, 16000, 0.01);
  Pcm output = clipped;
  const int16_t* const in[] = {clipped.data()};
  int16_t* const out[] = {output.data()};
  for (int frame = 0; frame < 200 && !loop.warned; ++frame) {
    GainCore_AnalyzeCapture(&loop.core, in, 160);
    ASSERT_EQ(GainCore_Process(&loop.core, in, 1, 160, out, loop.level, &loop.level, false, &loop.warned), 0);
  }
  EXPECT_TRUE(loop.warned);
  EXPECT_EQ(loop.level, 12);
}

TEST(GainCore, SilenceRaisesALowLevelAndThenGuardsAgainstAMute) {
  AnalogLoop loop(60);
  loop.Run(Silence(16000, 0.6));
  EXPECT_EQ(loop.level, 65);
  const Pcm quiet = Scale(Speech(16000, 14), 0.2);
  loop.Run(Between(quiet, 16000, 0, 7));
  EXPECT_EQ(loop.level, 65);
  loop.Run(Between(quiet, 16000, 7));
  EXPECT_GT(loop.level, 65);
}

TEST(GainControl, FixedModeLiftsQuietInputAndLimitsLoudInput) {
  for (const int rate_hz : {8000, 16000, 32000}) {
    const auto amplitude_after = [&](double amplitude) {
      const Pcm input = Concat(Silence(rate_hz, 2), Sine(1000, rate_hz, 1, amplitude));
      const Pcm output = Process(*NewGainModule(GainControl::kFixedDigital), input, rate_hz);
      return FitSine(Between(output, rate_hz, 2.2), 1000, rate_hz).amplitude;
    };
    EXPECT_NEAR(Db(amplitude_after(300) / 300), 9, 0.7) << rate_hz;
    EXPECT_NEAR(Db(amplitude_after(32767) / 32768), -3, 0.7) << rate_hz;
  }
}

TEST(GainControl, DigitalModeEvensOutTalkers) {
  const auto late_gain_db = [](double scale) {
    const Pcm input = Scale(Speech(32000, 20), scale);
    const Module module = NewGainModule(GainControl::kAutoDigital);
    module->GetGainControl()->set_compression_gain_db(0);
    return GainDb(Between(input, 32000, 15), Between(Process(*module, input, 32000), 32000, 15));
  };
  EXPECT_NEAR(late_gain_db(0.1), 7, 1);  // All of the emulated microphone's 6 dB, and 1 dB from the compressor.
  EXPECT_LT(late_gain_db(2.5), 0);
}

TEST(GainControl, AnalogModeNeedsTheLevelForEveryChunk) {
  const Module module = NewGainModule(GainControl::kAutoAnalog);
  GainControl& gain = *module->GetGainControl();
  const Pcm quiet = Duplicate(Scale(Speech(16000, 5), 0.1));
  int level = 100;
  for (size_t start = 0; start < quiet.size(); start += 320) {
    AudioFrame frame = FrameAt(quiet, start, 16000, 2);
    ASSERT_EQ(gain.set_capture_analog_level(level), kProcOk);
    ASSERT_EQ(module->ProcessCaptureFrame(&frame), kProcOk);
    level = gain.capture_analog_level();
  }
  EXPECT_GT(level, 100);

  AudioFrame frame = FrameAt(quiet, 0, 16000, 2);
  EXPECT_EQ(module->ProcessCaptureFrame(&frame), kProcStreamParameterNotSet);
  EXPECT_EQ(gain.set_capture_analog_level(256), kProcBadParameter);
  EXPECT_EQ(module->ProcessCaptureFrame(&frame), kProcOk) << "a refused level still counts as given";
}

TEST(GainControl, KeepsItsSettingsWhenNewOnesAreRefused) {
  const Module module = NewGainModule(GainControl::kAutoAnalog);
  GainControl& gain = *module->GetGainControl();
  EXPECT_EQ(gain.set_target_level_dbfs(32), kProcBadParameter);
  EXPECT_EQ(gain.set_compression_gain_db(91), kProcBadParameter);
  EXPECT_EQ(gain.set_mode(GainControl::GainMode{3}), kProcBadParameter);
  EXPECT_EQ(gain.set_analog_limits(10, 5), kProcBadParameter);
  EXPECT_EQ(gain.set_analog_limits(-1, 5), kProcBadParameter);
  EXPECT_EQ(gain.set_analog_limits(0, 65536), kProcBadParameter);
  EXPECT_EQ(gain.set_analog_limits(0, 65535), kProcOk);
  EXPECT_EQ(gain.set_analog_limits(0, 255), kProcOk);

  // Only the core minds an empty range, and only outside digital mode.
  EXPECT_EQ(gain.set_analog_limits(5, 5), kProcUnspecified);
  EXPECT_EQ(gain.analog_limit_max(), 255);
  // The cores go on with the old range, as those of a module that was never asked.
  const Module twin = NewGainModule(GainControl::kAutoAnalog);
  const Pcm quiet = Scale(Speech(16000, 3), 0.1);
  int levels[2] = {100, 100};
  for (size_t start = 0; start < quiet.size(); start += 160) {
    AudioFrame frames[2] = {FrameAt(quiet, start, 16000), FrameAt(quiet, start, 16000)};
    for (int i = 0; i < 2; ++i) {
      AudioProcessing& each = i == 0 ? *module : *twin;
      ASSERT_EQ(each.GetGainControl()->set_capture_analog_level(levels[i]), kProcOk);
      ASSERT_EQ(each.ProcessCaptureFrame(&frames[i]), kProcOk);
      levels[i] = each.GetGainControl()->capture_analog_level();
    }
    ASSERT_EQ(levels[0], levels[1]) << start;
    ASSERT_TRUE(std::equal(frames[0].samples, frames[0].samples + 160, frames[1].samples)) << start;
  }
  EXPECT_GT(levels[0], 100);
  EXPECT_EQ(module->set_rate_hz(8000), kProcOk);
  EXPECT_EQ(gain.set_mode(GainControl::kAutoDigital), kProcOk);
  EXPECT_EQ(gain.set_analog_limits(5, 5), kProcOk);
  EXPECT_EQ(gain.set_mode(GainControl::kAutoAnalog), kProcUnspecified);
  EXPECT_EQ(gain.get_mode(), GainControl::kAutoDigital);
  EXPECT_GT(Rms(Process(*module, Sine(1000, 32000, 0.1), 32000)), 5000);
}

TEST(GainControl, HearsTheFarEndInTheLowBandAtEveryRate) {
  // The compressor's far-end detector hears the render stream, at 32 kHz its lower band: what the far end does changes
  // the gain of the capture.
  for (const int rate_hz : {16000, 32000}) {
    const Pcm near_end = Scale(Speech(rate_hz, 3), 0.1), far_end = Speech(rate_hz, 3, Talker::kPlayer);
    const auto output = [&](PcmView render) {
      const Module module = NewModule();
      module->set_rate_hz(rate_hz);
      module->GetGainControl()->set_mode(GainControl::kFixedDigital);
      module->GetGainControl()->SetEnabled(true);
      return Process(*module, near_end, rate_hz, 1, render);
    };
    EXPECT_NE(output(far_end), output(Silence(rate_hz, 3))) << rate_hz;
  }
}

TEST(GainControlForNewAgc, ShieldsTheRealSettingsAndCarriesTheVolume) {
  const Module module = NewModule();
  GainControlForNewAgc adapter(*module->GetGainControl());
  EXPECT_EQ(adapter.SetEnabled(true), kProcOk);
  EXPECT_TRUE(module->GetGainControl()->IsEnabled());
  EXPECT_EQ(adapter.set_compression_gain_db(20), kProcOk);
  EXPECT_EQ(adapter.get_compression_gain_db(), 9);
  adapter.set_capture_analog_level(77);
  adapter.ApplyMicVolume(adapter.GetMicVolume() + 1);
  EXPECT_EQ(adapter.capture_analog_level(), 78);
}

/// Quiet and loud speech, clipping, near silence and steady noise, so that the level both rises and falls; last a
/// faint whistle at the edge of what the emulated microphone takes for a low level.
Pcm LevelJumps(int rate_hz, uint64_t seed) {
  Pcm input;
  for (const Pcm& part :
       {Scale(Speech(rate_hz, 3), 0.1), Silence(rate_hz, 0.6), Scale(Speech(rate_hz, 2, Talker::kPlayer), 6),
        WhiteNoise(rate_hz, 0.7, 30, seed), Scale(Speech(rate_hz, 3), 0.4), WhiteNoise(rate_hz, 0.5, 5000, seed + 1),
        Square(150, rate_hz, 0.3), Scale(Speech(rate_hz, 2, Talker::kPlayer), 1.5), Sine(900, rate_hz, 0.3, 10),
        Sine(900, rate_hz, 0.3, 14)}) {
    input = Concat(input, part);
  }
  return input;
}

/// What the lowest band carries.
enum class NearEnd {
  kLevelJumps,
  kUserTurnsDown,     ///< After loud speech, the user turns the level down to next to nothing.
  kQuietTalker,       ///< Nothing but quiet speech.
  kBothAtOnce,        ///< Both ends talk up from the first frame, so that the far end's start-up shows.
  kNearlyLoudEnough,  ///< A talker a few dB below the target over a faint hiss, then one far below it.
  kClicks,            ///< Clicks near full scale, just often enough to add up to saturation in the end.
  kDeadBelow,         ///< After loud speech, the user turns the level down to where the device gives pure silence.
};

/// A click of `amplitude` every `period_ms`, over `seconds`.
Pcm Clicks(int rate_hz, double seconds, int period_ms, int16_t amplitude) {
  Pcm clicks = Silence(rate_hz, seconds);
  for (size_t n = 0; n < clicks.size(); n += rate_hz / 1000 * period_ms) clicks[n] = amplitude;
  return clicks;
}

/// The lowest band for `near_end`, at `rate_hz`; `level_jumps` when it is `NearEnd::kLevelJumps`.
Pcm NearEndBand(NearEnd near_end, int rate_hz, const Pcm& level_jumps) {
  switch (near_end) {
    case NearEnd::kLevelJumps:
      return level_jumps;
    case NearEnd::kUserTurnsDown:
      return Concat(Scale(Speech(rate_hz, 4, Talker::kPlayer), 1.5), Scale(Speech(rate_hz, 2), 0.1));
    case NearEnd::kQuietTalker:
      return Scale(Speech(rate_hz, 20), 0.05);
    case NearEnd::kBothAtOnce:
      return Concat(Sine(1000, rate_hz, 0.3, 11000), level_jumps);
    case NearEnd::kNearlyLoudEnough:
      return Add(Concat(Scale(Speech(rate_hz, 25), 0.5), Scale(Speech(rate_hz, 20, Talker::kPlayer), 0.1)),
                 WhiteNoise(rate_hz, 45, 10, 5));
    case NearEnd::kClicks:
      // Then clicks whose squares are just above and just below the least that counts, in units of 2^20.
      return Concat(Concat(Clicks(rate_hz, 8, 40, INT16_MAX), Clicks(rate_hz, 6, 30, 30310)),
                    Clicks(rate_hz, 4, 30, 30300));
    case NearEnd::kDeadBelow:
      return Concat(Scale(Speech(rate_hz, 4, Talker::kPlayer), 1.5), Silence(rate_hz, 5));
  }
  return {};
}

/// The level that the user sets before `frame` for `near_end`, if any.
std::optional<int32_t> LevelSetByTheUser(NearEnd near_end, size_t frame) {
  // A level that low is raised at once, to a tenth of the range that the loud speech has left.
  if (near_end == NearEnd::kUserTurnsDown && frame == 401) return 5;
  if (near_end == NearEnd::kDeadBelow && frame == 401) return 105;
  if (near_end != NearEnd::kNearlyLoudEnough) return std::nullopt;
  // The level's place in its range picks the piece of the raise: the user moves the level to each piece in turn, for
  // the talker just below the target (who is first taken to be far below) and again for the one far below it. At
  // these levels a change of one in a piece's offset or slope shows in the raised level.
  constexpr std::pair<size_t, int32_t> kMoves[] = {
      {2, 5125},     {252, 5167},   {502, 5222},   {752, 11806},  {1002, 16978}, {1252, 23172},
      {1502, 26220}, {1752, 32775}, {2002, 39325}, {2252, 60624}, {3252, 5300},  {3402, 11772},
      {3552, 13110}, {3702, 23180}, {3852, 29690}, {4002, 32775}, {4152, 49992}, {4302, 60624}};
  for (const auto& [moved_before, level] : kMoves) {
    if (moved_before == frame) return level;
  }
  return std::nullopt;
}

TEST(GainCore, FollowsItsArithmeticToTheBit) {
  const struct {
    const char* name;
    GainCoreMode mode;
    int rate_hz;
    int bands;
    GainCoreConfig config;
    int32_t min_level = 0, max_level = 255;
    NearEnd near_end = NearEnd::kLevelJumps;
  } kCases[] = {{"digital, two bands at 32 kHz", kCoreModeDigital, 32000, 2, {3, 0, 1}},
                {"digital at 16 kHz without the limiter", kCoreModeDigital, 16000, 1, {9, 12, 0}},
                {"digital at 8 kHz", kCoreModeDigital, 8000, 1, {3, 9, 1}},
                {"analog at 16 kHz", kCoreModeAnalog, 16000, 1, {3, 9, 1}},
                {"analog at 8 kHz over levels 40 to 1000", kCoreModeAnalog, 8000, 1, {3, 9, 1}, 40, 1000},
                {"analog, three bands at 48 kHz", kCoreModeAnalog, 48000, 3, {6, 20, 1}},
                {"fixed, two bands at 16 kHz", kCoreModeFixed, 16000, 2, {2, 6, 1}},
                // Gains of more than 48 dB, where the table is built with a coarser step.
                {"fixed at 60 dB", kCoreModeFixed, 8000, 1, {12, 60, 0}},
                {"digital at 90 dB", kCoreModeDigital, 16000, 1, {31, 90, 1}},
                {"user turns down", kCoreModeAnalog, 8000, 1, {3, 9, 1}, 0, 255, NearEnd::kUserTurnsDown},
                // A quiet talker on a microphone turned nearly off, raised through its whole range. The range is wide
                // so that every step of the raise shows in the level.
                {"quiet talker, levels 0-20000", kCoreModeAnalog, 16000, 1, {3, 9, 1}, 0, 20000, NearEnd::kQuietTalker},
                // The same through a narrow range, where the curve raises the level by less than the least step, and
                // the least step is taken.
                {"quiet talker, levels 100-140", kCoreModeAnalog, 8000, 1, {3, 9, 1}, 100, 140, NearEnd::kQuietTalker},
                {"both ends at once", kCoreModeAnalog, 32000, 2, {3, 9, 1}, 0, 255, NearEnd::kBothAtOnce},
                // Raised in small steps through the widest range that the component takes, then in large ones.
                {"nearly loud enough", kCoreModeAnalog, 8000, 1, {3, 9, 1}, 0, 65535, NearEnd::kNearlyLoudEnough},
                {"clicks", kCoreModeAnalog, 8000, 1, {3, 9, 1}, 0, 255, NearEnd::kClicks},
                // Silence raises a level below the middle of a range that does not start at 0: 105 of 100-140.
                {"silence, levels 100-140", kCoreModeAnalog, 8000, 1, {3, 9, 1}, 100, 140, NearEnd::kDeadBelow}};
  for (const auto& [name, mode, rate_hz, band_count, config, min_level, max_level, near_end] : kCases) {
    SCOPED_TRACE(name);
    const int band_rate_hz = rate_hz == 8000 ? 8000 : 16000;
    const int samples = band_rate_hz / 100;
    const Pcm level_jumps = LevelJumps(band_rate_hz, 1);
    std::vector<Pcm> bands = {NearEndBand(near_end, band_rate_hz, level_jumps), Scale(LevelJumps(band_rate_hz, 7), 0.2),
                              WhiteNoise(band_rate_hz, 20, 300, 3)};
    bands.resize(band_count);
    for (Pcm& band : bands) band.resize(bands[0].size());
    std::vector<Pcm> expected = bands;
    const Pcm render = Concat(Silence(band_rate_hz, near_end == NearEnd::kBothAtOnce ? 0 : 4),
                              Scale(Speech(band_rate_hz, 16, Talker::kPlayer), 2));

    GainCoreInstance core;
    ASSERT_EQ(GainCore_Init(&core, min_level, max_level, mode, rate_hz), 0);
    ASSERT_EQ(GainCore_SetConfig(&core, config), 0);
    reference::GainCore model(min_level, max_level, mode, rate_hz);
    ASSERT_TRUE(model.SetConfig(config.target_level_dbfs, config.compression_gain_db, config.limiter));

    int32_t level = 128, expected_level = 128;
    for (size_t start = 0; start + samples <= bands[0].size(); start += samples) {
      const size_t frame_index = start / samples;
      SCOPED_TRACE(testing::Message() << "frame " << frame_index);
      if (const std::optional<int32_t> set = LevelSetByTheUser(near_end, frame_index)) level = expected_level = *set;
      // The far end talks for a while, and the echo flag comes and goes.
      if (start + samples <= render.size() && frame_index % 3 != 0) {
        ASSERT_EQ(GainCore_FeedRender(&core, &render[start], samples), 0);
        model.FeedRender(&render[start], samples);
      }
      const bool echo = near_end != NearEnd::kNearlyLoudEnough && frame_index / 150 % 3 == 1;
      std::vector<int16_t*> frame, expected_frame;
      for (int band = 0; band < band_count; ++band) {
        frame.push_back(&bands[band][start]);
        expected_frame.push_back(&expected[band][start]);
      }
      if (mode == kCoreModeDigital) {
        // The emulated level carries into the processing. The module never gives the real level; here it changes
        // once, which restarts the emulated microphone.
        const int32_t real_level = frame_index < 700 ? 0 : 100;
        ASSERT_EQ(GainCore_EmulateMicLevel(&core, frame.data(), band_count, samples, real_level, &level), 0);
        expected_level = model.EmulateMicLevel(expected_frame, samples, real_level);
        ASSERT_EQ(level, expected_level);
      } else if (mode == kCoreModeAnalog) {
        ASSERT_EQ(GainCore_AnalyzeCapture(&core, frame.data(), samples), 0);
        model.AnalyzeCapture(expected_frame, samples);
      }
      bool warning = false;
      int32_t level_out = 0;
      ASSERT_EQ(
          GainCore_Process(&core, frame.data(), band_count, samples, frame.data(), level, &level_out, echo, &warning),
          0);
      const auto result = model.Process(expected_frame, samples, expected_level, echo);
      ASSERT_TRUE(result.ok);
      for (int band = 0; band < band_count; ++band) {
        ASSERT_TRUE(std::equal(frame[band], frame[band] + samples, expected_frame[band])) << "band " << band;
      }
      ASSERT_EQ(level_out, result.level_out);
      ASSERT_EQ(warning, result.saturation_warning);
      if (mode == kCoreModeAnalog) level = expected_level = level_out;
      if (near_end == NearEnd::kUserTurnsDown && frame_index == 401) {
        EXPECT_GT(level_out, 5);
      }
    }
    if (near_end == NearEnd::kDeadBelow) {
      EXPECT_GT(level, 105);
    }
  }
}

TEST(GainCore, LetsTheAnalysisRunAFrameAhead) {
  Pcm band = LevelJumps(16000, 5), expected = band;
  GainCoreInstance core;
  ASSERT_EQ(GainCore_Init(&core, 0, 255, kCoreModeAnalog, 16000), 0);
  reference::GainCore model(0, 255, kCoreModeAnalog, 16000);
  ASSERT_TRUE(model.SetConfig(3, 9, true));
  const auto analyse = [&](size_t start) {
    int16_t* frame[] = {&band[start]};
    ASSERT_EQ(GainCore_AnalyzeCapture(&core, frame, 160), 0);
    model.AnalyzeCapture({&expected[start]}, 160);
  };
  analyse(0);
  int32_t level = 128;
  for (size_t start = 0; start + 320 <= band.size(); start += 160) {
    SCOPED_TRACE(start / 160);
    analyse(start + 160);
    int16_t* frame[] = {&band[start]};
    int32_t level_out = 0;
    bool warning = false;
    ASSERT_EQ(GainCore_Process(&core, frame, 1, 160, frame, level, &level_out, false, &warning), 0);
    const auto result = model.Process({&expected[start]}, 160, level, false);
    ASSERT_TRUE(std::equal(&band[start], &band[start + 160], &expected[start]));
    ASSERT_EQ(level_out, result.level_out);
    level = level_out;
  }
}

}  // namespace
}  // namespace vozerididozirar
