// Clients on several threads call random operations, with good and bad arguments, while the devices misbehave.
//
// A test's name ends with its seed, and a seed repeats exactly in a process of its own.
// RAVOAUDIO_STORM_SEEDS chooses other seeds than the usual few: "17", or "1-1000". RAVOAUDIO_STORM_LOG prints
// the engine's log.

#include <gmock/gmock.h>

#include <cstdio>
#include <list>

#include "random_client.h"
#include "support/measures.h"
#include "support/thread.h"

namespace test {
namespace {

using namespace varadid;

constexpr int kClients = 3;
constexpr DWORD kSquallMs = 5000;
constexpr DWORD kLongestWindDownMs = 1200000;  // A push at a very low rate holds minutes of audio for slow listeners.

std::vector<uint32_t> Seeds() {
  uint32_t first = 1, last = 6;
  const char* choice = std::getenv("RAVOAUDIO_STORM_SEEDS");
  if (choice && std::sscanf(choice, "%u-%u", &first, &last) == 1) last = first;
  std::vector<uint32_t> seeds;
  for (uint32_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
  return seeds;
}

// On simulated time a thread runs until it blocks. Log lines are all over the engine, so a log callback that gives
// way to the other threads stands in for pre-emption.
std::atomic<Dice*> gPreemption = nullptr;

void Preempt(const char* line) {
  static const bool prints_log = std::getenv("RAVOAUDIO_STORM_LOG") != nullptr;
  if (prints_log) std::puts(line);
  Dice* dice = gPreemption.load(std::memory_order_relaxed);
  if (dice && dice->OneIn(3)) Sleep(dice->Of({0, 0, 0, 1, 1, 5}));
}

class Storm : public testing::TestWithParam<uint32_t> {
 protected:
  Storm() {
    CreateAudioEngine(nullptr, 0, nullptr, Preempt)->Destroy();
    gPreemption = &dice_;
  }
  ~Storm() override { gPreemption = nullptr; }

  /// Repeats `step` on each client thread while the weather rages.
  void Squall(const std::function<void(std::optional<RandomClient>&)>& step) {
    std::atomic<bool> over = false;
    const auto goes_on = [&] { return !over.load(std::memory_order_relaxed); };
    const auto run_client = [&] {
      std::optional<RandomClient> client;
      for (; goes_on(); Sleep(dice_.Of({0, 0, 1, 5, 20, 50}))) step(client);
    };
    std::list<Thread> threads;
    for (int i = 0; i < kClients; ++i) threads.emplace_back(run_client);
    threads.emplace_back([&] {
      for (; goes_on(); Sleep(200)) world_.weather.HangACall();
    });
    const int pause_ms = dice_.Of({40, 200, 1000});
    threads.emplace_back([&, pause_ms] {
      for (; goes_on(); Sleep(dice_.Between(0, pause_ms))) world_.weather.Change();
    });

    Sleep(kSquallMs);
    over = true;
    for (const Thread& thread : threads) {
      if (thread.Join(kLongestWindDownMs)) continue;
      std::fprintf(stderr, "Seed %u: a call into the engine does not return.\n", GetParam());
      std::abort();
    }
    world_.weather.Clear();
  }

  /// Leaves every scenario, and takes back the settings that alter the sound.
  static void Restore(IAudioEngine& engine) {
    for (int i = 0; i < 100; ++i) engine.Stop();
    engine.CloseTestInputFiles();
    engine.ResetRecordingDevice(L"default");
    engine.ResetPlayoutDevice(L"default");
    engine.SetAECEnabled(false);
    engine.SetAGCEnabled(false);
    engine.SetDenoiseEnabled(false);
    engine.SetAudioSourceType(kAudioSourceMic);
    engine.SetCaptureOutputFormat(Weather::kCalmRateHz, 2);
    engine.SetInputMute(false);
    engine.SetOutputMute(false);
    engine.SetMicrophoneBoost(false, false, 100);
    engine.SetVirtualSpeakerVolume(100);
    Sleep(5000);  // The engine may still be waiting for a device that had failed.
  }

  void ExpectACallToCarryAudio(IAudioEngine& engine) {
    constexpr int kRateHz = Weather::kCalmRateHz;
    standin::Endpoint& speaker = world_.weather.speaker();
    speaker.SetVolume(1);  // A client that chose it as the microphone has set its volume too.
    world_.weather.microphone().SetSignal(standin::Clip(Sine(700, kRateHz, 1, 5000), 1, /*looped=*/true));
    CaptureSink sink;
    RenderSource source(Sine(1000, kRateHz, 1, 5000));
    const Owned<IAudioCapture> capture(engine.CreateAudioCapture());
    const Owned<IAudioRender> render(engine.CreateAudioRender());
    capture->SetFormat(kRateHz, 1, 16);
    capture->Start(&sink);
    render->Open(kRateHz, 1, 16, 0);
    render->Start(&source);
    engine.Start(kFeatureVOIP);
    Sleep(3000);                           // A speaker that was lost is found again by the next device refresh.
    for (const int percent : {50, 100}) {  // A volume that a device failed to take is only set again when it changes.
      engine.SetSpeakerVolume(percent);
      engine.SetMicrophoneVolume(percent);
      Sleep(800);
    }

    sink.audio.Take();
    speaker.StartRecording();
    Sleep(300);
    EXPECT_NEAR(FitSine(sink.audio.Take(), 700, kRateHz).amplitude, 5000, 500);
    EXPECT_NEAR(FitSine(speaker.TakeRecording().Channel16(0), 1000, kRateHz).amplitude, 5000, 500);
  }

  // In every fourth storm the tick count wraps.
  const standin::SimulatedTime time_{GetParam() % 4 == 0 ? std::optional(0 - GetParam() * 997 % (2 * kSquallMs))
                                                         : std::nullopt};
  StormWorld world_{GetParam()};
  Dice& dice_ = world_.dice;
};

TEST_P(Storm, LeavesAnEngineThatWorksAndNothingBehind) {
  const auto objects_before = standin::LiveObjects();

  // The engine is born and dies with its clients.
  Squall([&](std::optional<RandomClient>& client) {
    if (!client) {
      client.emplace(world_).engine().Start(static_cast<AudioEngineFeature>(dice_.Between(0, 4)));
    } else if (dice_.OneIn(25)) {
      client.reset();
      Sleep(dice_.Between(0, 1000));
    } else {
      client->Act();
    }
  });
  EXPECT_EQ(standin::LiveObjects(), objects_before);

  // One engine lives through it all, and the clients also share streams.
  Owned<IAudioEngine> engine(CreateAudioEngine(nullptr, 0, nullptr, nullptr));
  engine->Start(kFeatureVOIP);
  {
    RandomClient shared(world_);
    Squall([&](std::optional<RandomClient>& client) {
      if (!client) client.emplace(world_);
      dice_.OneIn(5) ? shared.UseAStream() : client->Act();
    });
  }
  gPreemption = nullptr;
  Restore(*engine);
  ExpectACallToCarryAudio(*engine);

  engine.reset();
  EXPECT_THAT(standin::NamedThreads(), testing::IsEmpty());
  EXPECT_EQ(standin::LiveObjects(), objects_before);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Storm, testing::ValuesIn(Seeds()), testing::PrintToStringParamName());

}  // namespace
}  // namespace test
