// The streams when the system or the engine lets them down.
#include <objbase.h>

#include <optional>

#include "device/machine.h"

namespace test {
namespace {

using namespace vozerididozirar;
using standin::EndpointState;
using standin::LiveObjects;
using standin::ScopedFault;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

enum Stream { kRender, kCapture, kLoopback };

bool Start(const Machine& machine, Stream stream) {
  return stream == kRender    ? machine.StartPlayout()
         : stream == kCapture ? machine.StartRecording()
                              : machine.StartLoopback();
}

bool Stop(const Machine& machine, Stream stream) {
  return stream == kRender    ? machine.module->StopPlayout() == 0
         : stream == kCapture ? machine.module->StopRecording() == 0
                              : machine.module->StopRecordfromRender();
}

FakeEngine::Stream& RecordOf(FakeEngine& engine, Stream stream) {
  return stream == kRender ? engine.playout : stream == kCapture ? engine.captured : engine.selected_loopback;
}

/// A desktop on which all four streams can run: playout goes to a headset that is not the default.
struct Studio : Desktop {
  Studio() {
    module->SetPlayoutDevice(headset.id().c_str());
    module->InitSpeaker();
    for (standin::Endpoint* endpoint : {&speaker, &headset}) endpoint->SetSignal(standin::Clip(Counter(999), 1, true));
  }

  int RunningStreams() const {
    return speaker.running_streams() + headset.running_streams() + microphone.running_streams();
  }

  standin::Endpoint& headset = sound.Add(standin::Speaker(L"Headset", 44100));
};

struct ErrorObserver : AudioDeviceEventObserver {
  void OnErrorIsReported(AudioDeviceErrorCode error) override { errors.push_back(error); }
  void OnWarningIsReported(AudioDeviceWarningCode) override { ADD_FAILURE(); }

  std::vector<AudioDeviceErrorCode> errors;
};

std::vector<AudioDeviceErrorCode> PollErrors(AudioDeviceModule& module) {
  ErrorObserver observer;
  module.RegisterEventObserver(&observer);
  module.Process();
  module.RegisterEventObserver(nullptr);
  return observer.errors;
}

TEST(StreamFaults, AFailedStartLeavesNothingAndCanBeRetried) {
  constexpr unsigned kAll = 7;
  constexpr unsigned kEventDriven = 1 << kRender | 1 << kCapture;
  const struct {
    const char* call;
    unsigned fatal_for;
    int after_calls = 0;
  } cases[] = {
      {"IMMDevice::Activate", kAll, 1},
      {"IAudioClient::Initialize", kAll},
      {"IAudioClient::Initialize", 1 << kLoopback, 1},
      {"IAudioClient::GetService", kAll},
      {"IAudioClient::GetService", 1 << kLoopback, 1},  // Render does without its clock.
      {"IAudioClient::SetEventHandle", kEventDriven},
      {"IAudioClient::GetBufferSize", kEventDriven},
      {"IAudioClient::GetDevicePeriod", kAll},
      {"IAudioClient::Start", kAll},
      {"IAudioClient::Start", 1 << kLoopback, 1},
      {"IAudioRenderClient::GetBuffer", 1 << kRender},
      {"IAudioRenderClient::ReleaseBuffer", 1 << kRender},
      {"CreateThread", kAll},
      {"CreateThread", 1 << kCapture | 1 << kLoopback, 1},
      {"CreateThread", 1 << kCapture, 2},
      {"CoInitializeEx", kAll},
      {"SetWaitableTimer", 1 << kLoopback},
      {"IAudioClient::GetMixFormat", 0},
      {"IAudioClient::IsFormatSupported", 0},
      {"IAudioClient::GetStreamLatency", 0},
      {"AvSetMmThreadCharacteristicsA", 0},
      {"AvSetMmThreadPriority", 0},
  };
  for (const auto& [call, fatal_for, after_calls] : cases) {
    for (const Stream stream : {kRender, kCapture, kLoopback}) {
      SCOPED_TRACE(testing::Message() << call << " after " << after_calls << ", stream " << stream);
      Studio studio;
      const auto idle_objects = LiveObjects();
      const bool fatal = (fatal_for >> stream & 1) != 0;
      {
        const ScopedFault fault(call, E_FAIL, after_calls);
        EXPECT_EQ(Start(studio, stream), !fatal);
      }
      if (fatal) {
        EXPECT_EQ(LiveObjects(), idle_objects);
        EXPECT_EQ(studio.RunningStreams(), 0);
        EXPECT_FALSE(studio.module->IsPlaying() || studio.module->IsRecording());
        ASSERT_TRUE(Start(studio, stream));
      }
      Sleep(100);
      EXPECT_TRUE(Stop(studio, stream));
      EXPECT_GE(RecordOf(studio.engine, stream).block_frames.size(), 9);
      EXPECT_EQ(LiveObjects(), idle_objects);
    }
  }
}

// Each stream's thread asks to be scheduled as professional audio at critical priority, and says how that went.
TEST(StreamFaults, EachThreadTellsWhetherTheSchedulerTookIt) {
  const struct {
    Stream stream;
    const char* registered;
    const char* refused;
    const char* not_boosted;
  } cases[] = {{kRender, "render thread is now registered with MMCSS (taskIndex=1)",
                "failed to enable MMCSS on render thread (err=1552)", "failed to boost play-thread using MMCSS"},
               {kCapture, "capture thread is now registered with MMCSS (taskIndex=1)",
                "failed to enable MMCSS on capture thread (err=1552)", "failed to boost rec-thread using MMCSS"},
               {kLoopback, "default loopback thread is now registered with MMCSS (taskIndex=1)",
                "failed to enable MMCSS on default loopback thread (err=1552)",
                "failed to boost default-loopback-thread using MMCSS"}};
  for (const auto& [stream, registered, refused, not_boosted] : cases) {
    SCOPED_TRACE(registered);
    for (const std::string_view refusing : {"nothing", "AvSetMmThreadCharacteristicsA", "AvSetMmThreadPriority"}) {
      Desktop desktop;
      desktop.speaker.SetSignal(standin::Clip(Counter(999), 1, true));
      {
        std::optional<ScopedFault> fault;
        if (refusing != "nothing") fault.emplace(std::string(refusing), 1552);
        ASSERT_TRUE(Start(desktop, stream)) << refusing;
        Sleep(30);
      }
      EXPECT_TRUE(Stop(desktop, stream));
      const bool unregistered = refusing == "AvSetMmThreadCharacteristicsA";
      EXPECT_EQ(desktop.log.Count(registered), unregistered ? 0 : 1) << refusing;
      EXPECT_EQ(desktop.log.Count(refused), unregistered ? 1 : 0) << refusing;
      EXPECT_EQ(desktop.log.Count("Core Audio method failed (hr=0x610)"), unregistered ? 1 : 0) << refusing;
      EXPECT_EQ(desktop.log.Count(not_boosted), refusing == "AvSetMmThreadPriority" ? 1 : 0) << refusing;
    }
  }
}

TEST(StreamFaults, AStreamWithoutItsThreadRefusesToStart) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.InitPlayout() + module.InitRecording(), 0);
  const ScopedFault fault("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(module.StartPlayout(), -1);
  EXPECT_EQ(module.StartRecording(), -1);
  EXPECT_TRUE(desktop.log.Contains("failed to create the playout thread"));
  EXPECT_TRUE(desktop.log.Contains("failed to create the recording thread"));
  EXPECT_FALSE(desktop.StartLoopback());
  EXPECT_TRUE(desktop.log.Contains("failed to create the Record from Default Render thread"));
}

TEST(StreamFaults, WithoutACandidateTheMixFormatMustBeReadable) {
  Studio studio;
  const ScopedFault no_candidate("IAudioClient::IsFormatSupported", E_FAIL);
  const ScopedFault no_mix_format("IAudioClient::GetMixFormat", E_FAIL);
  for (const Stream stream : {kRender, kCapture, kLoopback}) EXPECT_FALSE(Start(studio, stream)) << stream;
}

// Each call fails at each of its occurrences in a whole life of the module. The machine checks for leaks.
TEST(StreamFaults, NoSingleFailureCrashesHangsOrLeaks) {
  for (const char* call :
       {"CoCreateInstance", "CoInitializeEx", "CreateEventW", "CreateWaitableTimerW", "LoadLibraryW", "GetProcAddress",
        "IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceEnumerator::GetDefaultAudioEndpoint",
        "IMMDeviceEnumerator::RegisterEndpointNotificationCallback", "IMMDeviceCollection::GetCount",
        "IMMDeviceCollection::Item", "IMMDevice::Activate", "IMMDevice::GetId", "IMMDevice::GetState",
        "IMMDevice::OpenPropertyStore", "IPropertyStore::GetValue", "IAudioSessionManager::GetSimpleAudioVolume",
        "IAudioClient::Stop", "IAudioClock::GetFrequency"}) {
    for (int after_calls = 0, hits = 1; hits > 0; ++after_calls) {
      SCOPED_TRACE(testing::Message() << call << " after " << after_calls);
      Machine machine;
      machine.sound.Add(standin::Speaker(L"Speakers"));
      machine.sound.Add(standin::Microphone(L"Microphone"));
      const ScopedFault fault(call, E_FAIL, after_calls, 1);
      machine.module = OpenModule(machine.engine);
      if (machine.module) {
        for (const Stream stream : {kRender, kCapture, kLoopback}) Start(machine, stream);
        machine.module->SetSpeakerVolume(1);
        machine.module->SetMicrophoneVolume(1);
        Sleep(25);
        machine.module.reset();
      }
      hits = fault.Hits();
      EXPECT_TRUE(hits > 0 || after_calls > 0) << "never called";
    }
  }
}

TEST(StreamFaults, AnErrorEndIsReportedAndTheStreamCountsAsRunningUntilStopped) {
  const struct {
    const char* call;  // Null: the endpoint stalls.
    Stream stream;
  } cases[] = {{nullptr, kRender},
               {nullptr, kCapture},
               {"IAudioClient::GetCurrentPadding", kRender},
               {"IAudioRenderClient::GetBuffer", kRender},
               {"IAudioRenderClient::ReleaseBuffer", kRender},
               {"IAudioCaptureClient::GetBuffer", kCapture},
               {"IAudioCaptureClient::ReleaseBuffer", kCapture}};
  for (const auto& [call, stream] : cases) {
    SCOPED_TRACE(call ? call : "stall");
    Desktop desktop;
    standin::Endpoint& endpoint = stream == kRender ? desktop.speaker : desktop.microphone;
    ASSERT_TRUE(Start(desktop, stream));
    Sleep(55);
    {
      std::optional<ScopedFault> fault;
      if (call) fault.emplace(call, E_FAIL);
      endpoint.SetStalled(call == nullptr);
      Sleep(490);
      EXPECT_EQ(endpoint.running_streams(), call ? 0 : 1);
      Sleep(10);
      endpoint.SetStalled(false);
    }
    EXPECT_EQ(endpoint.running_streams(), 0);
    EXPECT_THAT(desktop.log.Text(), HasSubstr("thread has ended pre-maturely"));
    EXPECT_THAT(PollErrors(*desktop.module), ElementsAre(stream == kRender ? kPlayoutError : kRecordingError));
    EXPECT_THAT(PollErrors(*desktop.module), IsEmpty());
    EXPECT_TRUE(stream == kRender ? desktop.module->IsPlaying() : desktop.module->IsRecording());

    EXPECT_TRUE(Stop(desktop, stream));
    EXPECT_TRUE(Start(desktop, stream));
    EXPECT_EQ(endpoint.running_streams(), 1);
  }
}

/// Lets a running stream settle, then fails the next wait of its thread, as a lost handle would; gives how many waits
/// failed.
int FailOneWait() {
  Sleep(30);
  const ScopedFault fault("WaitForMultipleObjects", ERROR_INVALID_HANDLE, 0, 1);
  Sleep(30);
  return fault.Hits();
}

TEST(StreamFaults, AFailedWaitEndsTheStreamAsAnError) {
  const std::pair<Stream, const char*> cases[] = {{kRender, "unknown wait termination on render side"},
                                                  {kCapture, "unknown wait termination on capture side"},
                                                  {kLoopback, "unknown wait termination on defualt loopback side"}};
  for (const auto& [stream, text] : cases) {
    SCOPED_TRACE(stream);
    Desktop desktop;
    ASSERT_TRUE(Start(desktop, stream));
    EXPECT_EQ(FailOneWait(), 1);
    EXPECT_EQ(desktop.log.Count(text), 1);
    EXPECT_EQ(desktop.speaker.running_streams() + desktop.microphone.running_streams(), 0);
    if (stream != kLoopback) {
      EXPECT_THAT(PollErrors(*desktop.module), ElementsAre(stream == kRender ? kPlayoutError : kRecordingError));
    }
    EXPECT_TRUE(Stop(desktop, stream));
  }
}

TEST(StreamFaults, AnErrorNotYetReportedWhenTheModuleEndsIsForgottenByTheNextStart) {
  for (const Stream stream : {kRender, kCapture}) {
    SCOPED_TRACE(stream);
    Desktop desktop;
    ASSERT_TRUE(Start(desktop, stream));
    FailOneWait();
    ASSERT_EQ(desktop.module->Terminate(), 0);
    ASSERT_EQ(desktop.module->Init(), 0);
    EXPECT_THAT(PollErrors(*desktop.module), IsEmpty());
  }
}

TEST(StreamFaults, AThreadThatOverstaysIsNeitherDoubledNorForgotten) {
  for (const Stream stream : {kRender, kCapture, kLoopback}) {
    SCOPED_TRACE(stream);
    Studio studio;
    FakeEngine::Stream& record = RecordOf(studio.engine, stream);
    std::atomic<int> blocks = 0;
    record.on_block = [&] {
      if (++blocks % 10 == 0) Sleep(5000);
    };
    ASSERT_TRUE(Start(studio, stream));
    Sleep(200);
    EXPECT_FALSE(Stop(studio, stream));
    EXPECT_FALSE(studio.module->IsPlaying() || studio.module->IsRecording());
    EXPECT_FALSE(Start(studio, stream));

    Sleep(4000);
    EXPECT_EQ(blocks, 10) << "the stream went on after it was stopped";
    EXPECT_EQ(studio.RunningStreams(), 0);

    ASSERT_TRUE(Start(studio, stream));
    Sleep(200);
    EXPECT_FALSE(Stop(studio, stream));
    EXPECT_EQ(studio.module->Terminate(), 0);  // Waits for the thread.
    EXPECT_EQ(blocks, 20);
    EXPECT_THAT(standin::NamedThreads(), IsEmpty());
  }
}

/// Lets `ms` pass on the calling thread, to the tenth of a microsecond.
void SleepPrecisely(double ms) {
  const HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  const LARGE_INTEGER due_100ns{.QuadPart = -static_cast<LONGLONG>(ms * 10'000)};
  SetWaitableTimer(timer, &due_100ns, 0, nullptr, nullptr, FALSE);
  WaitForSingleObject(timer, INFINITE);
  CloseHandle(timer);
}

// One loopback thread is given a second to end, two are given two together, from the moment the stop is asked for.
TEST(StreamFaults, ALoopbackThreadIsGivenASecondToEnd) {
  for (const bool both : {false, true}) {
    for (const double overstay_ms : {-0.5, 0.5}) {
      SCOPED_TRACE(testing::Message() << (both ? "both" : "default only") << ", overstaying " << overstay_ms);
      Studio studio;
      // Playing to the headset adds the selected loopback to the default one.
      if (!both) studio.module->SetPlayoutDevice(kDefaultDevice);
      const HANDLE stop_asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      std::atomic<int> blocks = 0;
      studio.engine.default_loopback.on_block = [&] {
        if (++blocks != 10) return;
        // Bounded, so that a test that fails before the stop still ends.
        WaitForSingleObject(stop_asked, 5000);
        SleepPrecisely((both ? 2000 : 1000) + overstay_ms);
      };
      ASSERT_TRUE(studio.StartLoopback());
      Sleep(150);
      ASSERT_EQ(blocks, 10);
      SetEvent(stop_asked);
      EXPECT_EQ(studio.module->StopRecordfromRender(), overstay_ms < 0);
      EXPECT_EQ(studio.log.Count(both ? "failed to close down core_audio_loopback_threads"
                                      : "failed to close down core_audio_default_loopback_thread"),
                overstay_ms < 0 ? 0 : 1);
      studio.module->Terminate();
      CloseHandle(stop_asked);
    }
  }
}

// Two loopback threads share their two seconds: when the one waited for first takes one, the other has one left.
TEST(StreamFaults, TwoLoopbackThreadsShareTheirTwoSeconds) {
  for (const double overstay_ms : {-0.5, 0.5}) {
    SCOPED_TRACE(overstay_ms);
    Studio studio;
    const HANDLE stop_asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The two deliver under one lock, so the default thread lingers only once the selected one has let go.
    std::atomic<int> selected_blocks = 0;
    studio.engine.selected_loopback.on_block = [&] {
      if (++selected_blocks != 10) return;
      WaitForSingleObject(stop_asked, 5000);
      SleepPrecisely(1000);
    };
    std::atomic<bool> default_lingered = false;
    studio.engine.default_loopback.on_block = [&] {
      if (WaitForSingleObject(stop_asked, 0) != WAIT_OBJECT_0 || default_lingered.exchange(true)) return;
      SleepPrecisely(1000 + overstay_ms);
    };
    ASSERT_TRUE(studio.StartLoopback());
    Sleep(150);
    ASSERT_EQ(selected_blocks, 10);
    SetEvent(stop_asked);
    EXPECT_EQ(studio.module->StopRecordfromRender(), overstay_ms < 0);
    EXPECT_TRUE(default_lingered);
    studio.module->Terminate();
    CloseHandle(stop_asked);
  }
}

TEST(StreamFaults, ADriverThatHangsInStartDoesNotHangTheCaller) {
  Desktop desktop;
  const standin::ScopedBlock block("IAudioClient::Start");
  EXPECT_FALSE(desktop.StartRecording());
  block.Release();
  Sleep(100);
  EXPECT_EQ(desktop.microphone.running_streams(), 0);
  EXPECT_TRUE(desktop.StartRecording());
}

TEST(StreamFaults, TerminateStopsEveryStreamAndTheModuleCanBeUsedAgain) {
  Studio studio;
  for (int life = 0; life < 2; ++life) {
    for (const Stream stream : {kRender, kCapture, kLoopback}) ASSERT_TRUE(Start(studio, stream));
    Sleep(50);
    EXPECT_EQ(studio.RunningStreams(), 4);
    EXPECT_EQ(studio.module->Terminate(), 0);
    EXPECT_EQ(studio.RunningStreams(), 0);
    EXPECT_EQ(LiveObjects("thread"), 0);
    EXPECT_EQ(LiveObjects("COM object"), 2);  // The enumerator and the voice-capture object.

    ASSERT_EQ(studio.module->Init(), 0);
    EXPECT_FALSE(studio.module->IsPlayoutInitialized() || studio.module->IsRecordingInitialized());
    EXPECT_FALSE(studio.module->SpeakerIsInitialized() || studio.module->MicrophoneIsInitialized());
    uint32_t volume = 0;
    EXPECT_EQ(studio.module->MaxMicrophoneVolume(&volume) + studio.module->GetMaxSpeakerVolume(&volume), -2);
    EXPECT_EQ(studio.module->SetPlayoutDevice(studio.headset.id().c_str()), 0);
    EXPECT_EQ(studio.module->SetRecordingDevice(kDefaultDevice), 0);
  }
}

TEST(StreamFaults, ReplacingTheTransportWaitsForALoopbackCallUnderWay) {
  Studio studio;
  std::atomic<bool> in_call = false;
  studio.engine.default_loopback.on_block = [&] {
    in_call = true;
    Sleep(4);
    in_call = false;
  };
  ASSERT_TRUE(studio.StartLoopback());
  // The speaker plays all along, so the default loopback delivers a block every 10 ms.
  for (int ms = 0; ms < 100 && !in_call; ++ms) Sleep(1);
  ASSERT_TRUE(in_call);
  studio.module->RegisterAudioCallback(nullptr);
  EXPECT_FALSE(in_call);
}

// The engine queries the device from inside every callback, and dawdles there so that the callbacks overlap.
TEST(StreamFaults, FourStreamsSurviveHotPlugAndRestartsWhileTheEngineCallsBack) {
  Studio studio;
  AudioDeviceModule& module = *studio.module;
  for (FakeEngine::Stream* record : {&studio.engine.captured, &studio.engine.playout, &studio.engine.default_loopback,
                                     &studio.engine.selected_loopback}) {
    record->on_block = [&] {
      uint16_t delay_ms = 0;
      uint32_t volume = 0;
      Sleep(2);
      module.PlayoutDelay(&delay_ms);
      EXPECT_LT(delay_ms, 100);
      module.RecordingDelay(&delay_ms);
      module.GetSpeakerVolume(&volume);
      module.GetPlayoutDeviceMap()->Snapshot();
    };
  }
  module.EnableAnalogAgc(true);
  module.SetPlayBackModeOn(true);
  studio.engine.wanted_mic_level = 200;

  Random random;
  for (int round = 0; round < 60; ++round) {
    for (const Stream stream : {kRender, kCapture, kLoopback}) Start(studio, stream);
    EXPECT_EQ(studio.RunningStreams(), 4);
    Sleep(random.Between(1, 80));

    standin::Endpoint& victim = *std::array{&studio.headset, &studio.microphone, &studio.speaker}[round % 3];
    victim.SetState(EndpointState::kUnplugged);
    Sleep(random.Between(0, 700));
    victim.SetState(EndpointState::kActive);
    studio.speaker.MakeDefault();

    EXPECT_TRUE(Stop(studio, kLoopback));
    if (&victim != &studio.speaker) {
      EXPECT_TRUE(Stop(studio, &victim == &studio.headset ? kRender : kCapture));
    }
  }
  studio.module->Terminate();
  EXPECT_GT(studio.engine.selected_loopback.block_frames.size(), 500);
}

}  // namespace
}  // namespace test
