#include "processing/mobile_echo/mobile_echo.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "module_fixture.h"
#include "processing/mobile_echo/echo_path.h"
#include "processing/mobile_echo/mobile_core.h"
#include "reference/mobile_echo.h"
#include "support/measures.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

constexpr int kDelayMs = 60;

Module NewMobileModule(int rate_hz) {
  Module module = NewModule();
  module->set_rate_hz(rate_hz);
  EXPECT_EQ(module->GetEchoControlMobile()->SetEnabled(true), kProcOk);
  return module;
}

Pcm Call(AudioProcessing& module, PcmView far_end, Pcm near_end, int rate_hz, int delay_ms = kDelayMs) {
  const size_t chunk = rate_hz / 100;
  for (size_t at = 0; at < near_end.size(); at += chunk) {
    module.set_capture_delay_ms(delay_ms);
    const Pcm out = Process(module, {&near_end[at], &near_end[at] + chunk}, rate_hz, 1, far_end.subspan(at, chunk));
    std::ranges::copy(out, &near_end[at]);
  }
  return near_end;
}

Pcm EchoOf(PcmView far_end, int rate_hz) {
  const Pcm echo = Convolve(Delay(far_end, rate_hz * kDelayMs / 1000), RoomResponse(rate_hz, 4));
  return Add(echo, WhiteNoise(rate_hz, static_cast<double>(far_end.size()) / rate_hz, 5));
}

TEST(MobileEcho, SuppressesTheEchoAndLetsTheNearTalkerThrough) {
  for (const int rate_hz : {8000, 16000}) {
    SCOPED_TRACE(rate_hz);
    const Module module = NewMobileModule(rate_hz);
    const Pcm far_end = Speech(rate_hz, 12), echo = EchoOf(far_end, rate_hz);
    const Pcm out = Call(*module, far_end, echo, rate_hz);
    EXPECT_LT(GainDb(Between(echo, rate_hz, 5), Between(out, rate_hz, 5)), -20);

    const Pcm talker = Speech(rate_hz, 4, Talker::kPlayer);
    const Pcm sent = Call(*module, Silence(rate_hz, 4), talker, rate_hz);
    EXPECT_NEAR(GainDb(talker, sent), 0, 3);
    EXPECT_GT(Correlation(talker, PcmView(sent).subspan(FindLag(talker, sent, 200))), 0.95);
  }
}

// From about 250 ms on, the delay is longer than the render queue.
TEST(MobileEcho, SuppressesAnEchoThatComesVeryLate) {
  const Pcm far_end = Speech(16000, 12);
  for (const int delay_ms : {300, 500}) {
    const Pcm echo = Delay(EchoOf(far_end, 16000), 16 * (delay_ms - kDelayMs));
    const Pcm out = Call(*NewMobileModule(16000), far_end, echo, 16000, delay_ms);
    EXPECT_LT(GainDb(Between(echo, 16000, 5), Between(out, 16000, 5)), -20) << delay_ms;
  }
}

TEST(MobileEcho, ComfortNoiseKeepsTheLineAliveFromTheStart) {
  const Pcm far_end = Speech(16000, 4), echo = Add(EchoOf(far_end, 16000), WhiteNoise(16000, 4, 30));
  const Pcm out = Call(*NewMobileModule(16000), far_end, echo, 16000);
  for (size_t at = 0; at < out.size(); at += 320) ASSERT_GT(Rms(PcmView(out).subspan(at, 320)), 3) << at;
}

TEST(MobileEcho, AnOverflowingStepDownDoesNotRaiseTheEchoPath) {
  mobile_echo::Gains strongest;
  strongest.fill(kInt16Max);
  mobile_echo::EchoPath path;
  path.Load(strongest);
  for (const int level : {1, 30000}) {
    mobile_echo::Magnitudes far_end;
    far_end.bins.fill(level);
    path.Process(far_end, {});
  }
  EXPECT_EQ(path.stored_q12()[0], 0);
}

TEST(MobileEcho, ASavedPathLoadsAgain) {
  using Path = std::array<int16_t, 65>;
  const auto path_of = [](const Module& module) {
    Path path{};
    EXPECT_EQ(module->GetEchoControlMobile()->SaveEchoPath(path.data(), sizeof path), kProcOk);
    return path;
  };
  const Module first = NewMobileModule(16000), second = NewMobileModule(16000);
  const Pcm far_end = Speech(16000, 4);
  Call(*first, far_end, EchoOf(far_end, 16000), 16000);
  const Path learnt = path_of(first);
  EXPECT_NE(learnt, path_of(second));
  EXPECT_EQ(second->GetEchoControlMobile()->LoadEchoPath(learnt.data(), sizeof learnt), kProcOk);
  EXPECT_EQ(second->InitializeAll(), kProcOk);
  EXPECT_EQ(learnt, path_of(second));
  EXPECT_EQ(second->GetEchoControlMobile()->LoadEchoPath(learnt.data(), 128), kProcBadParameter);
}

TEST(MobileEcho, SaysWhatItCannotDo) {
  const Module module = NewMobileModule(16000);
  EXPECT_EQ(module->GetPreProcessor()->SetEnabled(true), kProcBadParameter);
  EXPECT_EQ(module->GetEchoCancellation()->SetEnabled(true), kProcBadParameter);
  AudioFrame wide(nullptr, 160, 16000, 1), super_wide(nullptr, 320, 32000, 1);
  EXPECT_EQ(module->ProcessCaptureFrame(&wide), kProcStreamParameterNotSet);
  module->set_capture_delay_ms(600);
  EXPECT_EQ(module->ProcessCaptureFrame(&wide), kProcParameterWarning);
  EXPECT_EQ(module->ProcessCaptureFrame(&super_wide), kProcUnsupportedComponent);
}

// Under the sanitizers this shows that no level, and no leap between levels, overflows.
TEST(MobileEcho, TakesAnyLevel) {
  const Module module = NewMobileModule(16000);
  module->GetNoiseSuppression()->SetEnabled(true);
  Random random;
  const auto burst = [&] {
    const double level = std::exp2(random.Between(-1, 17));
    return random.Between(0, 1) ? WhiteNoise(16000, 0.1, level, random.Next()) : Square(500, 16000, 0.1, level);
  };
  for (int i = 0; i < 120; ++i) {
    const Pcm far_end = burst();
    Call(*module, far_end, burst(), 16000);
  }
  const Pcm talker = Speech(16000, 4);
  EXPECT_NEAR(GainDb(talker, Call(*module, Silence(16000, 4), talker, 16000)), 0, 3);
}

// A delay that the caller fixes holds even where it is wrong: the far end is then taken as it was that many blocks
// ago, whatever the estimate finds. Fixed at none, an echo 20 blocks late is hardly suppressed; fixed at its delay, it
// is, as well as when the estimate finds the delay.
TEST(MobileEcho, AFixedDelayTakesThePlaceOfTheEstimate) {
  constexpr int kRateHz = 8000;
  constexpr int kLateBlocks = 20;
  constexpr int kFrame = 80;
  const Pcm far_end = Speech(kRateHz, 12);
  const Pcm echo = Scale(Delay(far_end, kLateBlocks * 64), 0.5);
  const auto suppression_db = [&](int fixed_delay) {
    auto core = std::make_unique<MobileEchoCore>();
    EXPECT_TRUE(core->valid() && core->Reset(1));
    core->Configure({.comfort_noise = 0, .route = 3});
    EXPECT_EQ(MobileEcho_SetControl(core.get(), static_cast<int16_t>(fixed_delay), 1), 0);
    Pcm out(echo.size());
    for (size_t at = 0; at + kFrame <= echo.size(); at += kFrame) {
      EXPECT_TRUE(core->ProcessFrame(&far_end[at], 0, &echo[at], nullptr, &out[at]));
    }
    return GainDb(Between(echo, kRateHz, 6), Between(out, kRateHz, 6));
  };
  EXPECT_LT(suppression_db(-1), -30);
  EXPECT_LT(suppression_db(kLateBlocks), -30);
  EXPECT_GT(suppression_db(0), -15);
}

// A second Init is a new start: what the core learnt before, its delay estimate too, is forgotten.
TEST(MobileEcho, StartsAfreshAtEachInit) {
  for (const int rate_hz : {8000, 16000}) {
    SCOPED_TRACE(rate_hz);
    const size_t chunk = rate_hz / 100;
    const Pcm far_end = Speech(rate_hz, 2), near_end = EchoOf(far_end, rate_hz);
    const auto call = [&](MobileEchoInstance* core) {
      Pcm out(near_end.size());
      for (size_t at = 0; at < near_end.size(); at += chunk) {
        EXPECT_EQ(MobileEcho_BufferRender(core, &far_end[at], chunk), 0);
        EXPECT_EQ(MobileEcho_Process(core, &near_end[at], nullptr, &out[at], chunk, kDelayMs), 0);
      }
      return out;
    };
    MobileEchoInstance* used = nullptr;
    MobileEchoInstance* fresh = nullptr;
    ASSERT_EQ(MobileEcho_Create(&used), 0);
    ASSERT_EQ(MobileEcho_Create(&fresh), 0);
    // First at the other rate, with a different delay.
    ASSERT_EQ(MobileEcho_Init(used, rate_hz == 8000 ? 16000 : 8000), 0);
    const Pcm other = Speech(rate_hz == 8000 ? 16000 : 8000, 1);
    for (size_t at = 0; at + 160 <= other.size(); at += 160) {
      int16_t out[160];
      MobileEcho_BufferRender(used, &other[at], 160);
      MobileEcho_Process(used, &other[at], nullptr, out, 160, 200);
    }
    ASSERT_EQ(MobileEcho_Init(used, rate_hz), 0);
    ASSERT_EQ(MobileEcho_Init(fresh, rate_hz), 0);
    EXPECT_EQ(call(used), call(fresh));
    MobileEcho_Free(used);
    MobileEcho_Free(fresh);
  }
}

TEST(MobileEcho, ItsEntryPointsRefuseWhatTheyCannotDo) {
  const Pcm samples(160, 100);
  std::array<int16_t, 65> path{};
  int16_t out[160];
  MobileEchoConfig config;
  // Without an instance there is no last error to keep.
  EXPECT_EQ(MobileEcho_Create(nullptr), -1);
  EXPECT_EQ(MobileEcho_Free(nullptr), -1);
  EXPECT_EQ(MobileEcho_Init(nullptr, 8000), -1);
  EXPECT_EQ(MobileEcho_SetConfig(nullptr, {}), -1);
  EXPECT_EQ(MobileEcho_GetConfig(nullptr, &config), -1);
  EXPECT_EQ(MobileEcho_BufferRender(nullptr, samples.data(), 80), -1);
  EXPECT_EQ(MobileEcho_Process(nullptr, samples.data(), nullptr, out, 80, 50), -1);
  EXPECT_EQ(MobileEcho_LoadEchoPath(nullptr, path.data(), kEchoPathBytes), -1);
  EXPECT_EQ(MobileEcho_SaveEchoPath(nullptr, path.data(), kEchoPathBytes), -1);
  EXPECT_EQ(MobileEcho_LastError(nullptr), -1);

  MobileEchoInstance* core = nullptr;
  ASSERT_EQ(MobileEcho_Create(&core), 0);
  EXPECT_EQ(MobileEcho_LastError(core), 0);
  const auto fails_with = [&](int result, int32_t error) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(MobileEcho_LastError(core), error);
  };
  fails_with(MobileEcho_BufferRender(core, samples.data(), 80), kCoreUninitialized);
  fails_with(MobileEcho_Process(core, samples.data(), nullptr, out, 80, 50), kCoreUninitialized);
  fails_with(MobileEcho_SetConfig(core, {}), kCoreUninitialized);
  fails_with(MobileEcho_GetConfig(core, &config), kCoreUninitialized);
  fails_with(MobileEcho_SaveEchoPath(core, path.data(), kEchoPathBytes), kCoreUninitialized);
  fails_with(MobileEcho_Init(core, 32000), kCoreBadParameter);
  ASSERT_EQ(MobileEcho_Init(core, 16000), 0);
  fails_with(MobileEcho_BufferRender(core, nullptr, 160), kCoreNullPointer);
  fails_with(MobileEcho_BufferRender(core, samples.data(), 100), kCoreBadParameter);
  fails_with(MobileEcho_Process(core, nullptr, nullptr, out, 160, 50), kCoreNullPointer);
  fails_with(MobileEcho_Process(core, samples.data(), nullptr, nullptr, 160, 50), kCoreNullPointer);
  fails_with(MobileEcho_Process(core, samples.data(), nullptr, out, 100, 50), kCoreBadParameter);
  fails_with(MobileEcho_Process(core, samples.data(), nullptr, out, 160, 501), kMobileParameterWarning);
  fails_with(MobileEcho_SetConfig(core, {2, 3}), kCoreBadParameter);
  fails_with(MobileEcho_SetConfig(core, {1, 5}), kCoreBadParameter);
  fails_with(MobileEcho_GetConfig(core, nullptr), kCoreNullPointer);
  fails_with(MobileEcho_LoadEchoPath(core, nullptr, kEchoPathBytes), kCoreNullPointer);
  fails_with(MobileEcho_SaveEchoPath(core, path.data(), kEchoPathBytes - 2), kCoreBadParameter);
  EXPECT_EQ(MobileEcho_GetConfig(core, &config), 0);
  EXPECT_EQ(config.route, 3);
  ASSERT_EQ(MobileEcho_SetConfig(core, {0, 0}), 0);
  EXPECT_EQ(MobileEcho_GetConfig(core, &config), 0);
  EXPECT_EQ(config.comfort_noise, 0);
  EXPECT_EQ(config.route, 0);
  EXPECT_EQ(MobileEcho_Free(core), 0);
}

/// A second of loud noise, a quarter of a second of faint noise, and again.
Pcm LoudBursts(int rate_hz) {
  Pcm out;
  for (int burst = 0; burst < 10; ++burst) {
    out = Concat(Concat(out, WhiteNoise(rate_hz, 1, 5000, burst)), WhiteNoise(rate_hz, 0.25, 50, burst + 50));
  }
  return out;
}

/// Louder and softer by turns, from 0.2 to 2.2 times over 12 s.
Pcm Swelling(PcmView signal, int rate_hz) {
  Pcm out(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) {
    const double gain = 1.2 + std::sin(2 * std::numbers::pi * static_cast<double>(i) / (12.0 * rate_hz));
    out[i] = static_cast<int16_t>(signal[i] * gain);
  }
  return out;
}

/// A call with echo, double talk, noise, a delay report that jumps and one out of range, against the model of the core.
TEST(MobileEcho, FollowsItsArithmeticToTheBit) {
  const struct {
    int rate_hz;
    bool clean;
    MobileEchoConfig config;
    bool quiet = false;  ///< A microphone that gives digital silence and then a faint hiss, where the noise floor ends.
    double far_scale = 1;  ///< Below 1, a far end so faint that its background lies near the lowest level it tells.
    /// Added to the echo's delay and to every report. Beyond 250 ms the delay is more than the queue holds; at 52 ms
    /// the render side is just late enough for the queue to be given old audio again.
    int late_ms = 0;
    /// A far end in loud bursts with short pauses, through a room whose echo swells and fades: the copies of the echo
    /// path take turns at being the better one, and the pauses come between the blocks that count towards comparing
    /// them.
    bool bursts = false;
    /// Now and then the render side stalls for 60 ms and then makes up for it, so that the render queue runs dry.
    bool render_gaps = false;
  } kCases[] = {{8000, false, {0, 3}},
                {8000, false, {1, 3}},
                {16000, true, {1, 3}},
                {16000, false, {0, 1}},
                {8000, true, {1, 4}},
                {16000, true, {1, 3}, true},
                {8000, false, {1, 3}, false, 0.1},
                {16000, true, {1, 3}, false, 1, 240},
                {8000, true, {1, 3}, false, 1, 0, true},
                {8000, false, {1, 3}, false, 1, -8, false, true}};
  for (const auto& [rate_hz, with_clean, config, quiet, far_scale, late_ms, bursts, render_gaps] : kCases) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, clean " << with_clean << ", route " << config.route);
    const size_t chunk = rate_hz / 100;
    const Pcm far_end = bursts ? LoudBursts(rate_hz)
                               : Scale(Concat(Concat(Speech(rate_hz, 6), Silence(rate_hz, 1)),
                                              Scale(Speech(rate_hz, 5, Talker::kPlayer), 3)),
                                       far_scale);
    const double seconds = static_cast<double>(far_end.size()) / rate_hz;
    Pcm echo = Convolve(Delay(far_end, rate_hz * (kDelayMs + late_ms) / 1000), RoomResponse(rate_hz, 4));
    if (bursts) echo = Swelling(echo, rate_hz);
    const Pcm clean = quiet ? Concat(Silence(rate_hz, 8), WhiteNoise(rate_hz, 4, 1))
                      : bursts
                          ? echo
                          : Add(echo, Concat(Silence(rate_hz, 8), Scale(Speech(rate_hz, 4, Talker::kPlayer), 0.5)));
    const Pcm noisy = quiet ? clean : Add(clean, WhiteNoise(rate_hz, seconds, 40, 3));

    MobileEchoInstance* core = nullptr;
    ASSERT_EQ(MobileEcho_Create(&core), 0);
    ASSERT_EQ(MobileEcho_Init(core, rate_hz), 0);
    ASSERT_EQ(MobileEcho_SetConfig(core, config), 0);
    reference::MobileEcho model(rate_hz);
    model.SetConfig(config.comfort_noise, config.route);
    size_t rendered = 0;
    for (size_t start = 0; start + chunk <= noisy.size(); start += chunk) {
      const size_t frame = start / chunk;
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      const auto delay_ms = static_cast<int16_t>((frame == 300  ? 600
                                                  : frame < 600 ? kDelayMs
                                                                : kDelayMs + 90) +
                                                 late_ms);
      const int render_chunks = !render_gaps        ? 1
                                : frame % 150 < 100 ? 1
                                : frame % 150 < 106 ? 0
                                : frame % 150 < 112 ? 2
                                                    : 1;
      for (int i = 0; i < render_chunks && rendered + chunk <= far_end.size(); ++i, rendered += chunk) {
        ASSERT_EQ(MobileEcho_BufferRender(core, &far_end[rendered], chunk), 0);
        model.BufferRender(&far_end[rendered], chunk);
      }
      Pcm out(chunk), expected(chunk);
      const int16_t* clean_part = with_clean ? &clean[start] : nullptr;
      const int result = MobileEcho_Process(core, &noisy[start], clean_part, out.data(), chunk, delay_ms);
      ASSERT_EQ(result, model.Process(&noisy[start], clean_part, expected.data(), chunk, delay_ms));
      ASSERT_EQ(out, expected);
    }
    MobileEcho_Free(core);
  }
}

// The echo path estimate alone, against the model, over spectra that move it through all its states: a far end that
// is loud, faint and silent by turns, a room that changes, and a near talker now and then.
TEST(MobileEcho, EstimatesTheEchoPathAsItsArithmeticSays) {
  mobile_echo::Gains initial{};
  MobileEchoInstance* core = nullptr;
  ASSERT_EQ(MobileEcho_Create(&core), 0);
  ASSERT_EQ(MobileEcho_Init(core, 8000), 0);
  ASSERT_EQ(MobileEcho_SaveEchoPath(core, initial.data(), kEchoPathBytes), 0);
  MobileEcho_Free(core);

  for (const uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    mobile_echo::EchoPath path;
    path.Load(initial);
    reference::MobileEchoPath model;
    Random random(seed);
    const auto uniform = [&](double low, double high) { return low + (high - low) * random.Uniform(); };
    std::array<double, 65> room{};
    double far_level = 0, talker_level = 0;
    int changes = 0;
    mobile_echo::Gains last = initial;
    for (int block = 0; block < 5000; ++block) {
      SCOPED_TRACE(block);
      if (block % 97 == 0 || random.Uniform() < 0.01) {
        far_level = std::array{0.0, 0.5, 2.0, 300.0, 3000.0, 20000.0}[random.Between(0, 5)];
        talker_level = random.Uniform() < 0.2 ? uniform(100, 5000) : 0;
      }
      if (block % 400 == 0) {
        for (double& gain : room) gain = uniform(0.02, 1.2);
      }
      mobile_echo::Magnitudes far_end, near_end;
      far_end.q = random.Between(0, 3);
      near_end.q = far_end.q + random.Between(0, 1);
      for (int bin = 0; bin < 65; ++bin) {
        const double far_magnitude = far_level * uniform(0.2, 1.8);
        const double near_magnitude = far_magnitude * room[bin] + uniform(0, 20) + talker_level * uniform(0, 2);
        far_end.bins[bin] = static_cast<uint16_t>(std::min(far_magnitude * (1 << far_end.q), 65535.0));
        near_end.bins[bin] = static_cast<uint16_t>(std::min(near_magnitude * (1 << near_end.q), 65535.0));
      }
      const mobile_echo::EchoEstimate& echo = path.Process(far_end, near_end);
      const uint32_t* expected = model.Process(far_end.bins.data(), far_end.q, near_end.bins.data(), near_end.q);
      for (int bin = 0; bin < 65; ++bin) ASSERT_EQ(static_cast<uint32_t>(echo[bin]), expected[bin]) << "bin " << bin;
      for (int bin = 0; bin < 65; ++bin) ASSERT_EQ(path.stored_q12()[bin], model.stored()[bin]) << "bin " << bin;
      changes += path.stored_q12() != last;
      last = path.stored_q12();
    }
    EXPECT_GT(changes, 0);
  }
}

}  // namespace
}  // namespace vozerididozirar
