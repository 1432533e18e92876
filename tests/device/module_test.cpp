// What the device module answers for each operation, before and after it is initialised, and what it adds to the
// device's own answers.
#include <objbase.h>
#include <standin/desktop.h>

#include <functional>

#include "device/machine.h"
#include "support/files.h"
#include "support/measures.h"

namespace test {
namespace {

using namespace vozerididozirar;
using testing::ElementsAre;
using testing::HasSubstr;

/// One operation of the module and the result that it should give.
struct Call {
  const char* name;
  std::function<int(AudioDeviceModule&)> call;
  int result;
};

// Every operation that refuses while the module is not initialised, with the result it refuses with. Bools count as
// 0 and 1. Given an initialised module on the dummy device, they are the dummy's answers passed through.
std::vector<Call> RefusedCalls() {
  return {
      {"GetPlayoutDeviceCount", [](AudioDeviceModule& m) { return m.GetPlayoutDeviceCount(); }, -1},
      {"GetRecordingDeviceCount", [](AudioDeviceModule& m) { return m.GetRecordingDeviceCount(); }, -1},
      {"GetPlayoutDeviceName",
       [](AudioDeviceModule& m) {
         char name[kDeviceTextBytes];
         return m.GetPlayoutDeviceName(0, name, name);
       },
       -1},
      {"GetRecordingDeviceName",
       [](AudioDeviceModule& m) {
         char name[kDeviceTextBytes];
         return m.GetRecordingDeviceName(0, name, nullptr);
       },
       -1},
      {"GetRecordingDeviceMap", [](AudioDeviceModule& m) { return m.GetRecordingDeviceMap() != nullptr; }, 0},
      {"GetPlayoutDeviceMap", [](AudioDeviceModule& m) { return m.GetPlayoutDeviceMap() != nullptr; }, 0},
      {"SetPlayoutDevice(id)", [](AudioDeviceModule& m) { return m.SetPlayoutDevice(L"0"); }, -1},
      {"SetPlayoutDevice(role)", [](AudioDeviceModule& m) { return m.SetPlayoutDevice(kDefaultDevice); }, -1},
      {"SetPlayoutDevice(index)", [](AudioDeviceModule& m) { return m.SetPlayoutDevice(uint16_t{0}); }, -1},
      {"SetRecordingDevice(id)", [](AudioDeviceModule& m) { return m.SetRecordingDevice(L"0"); }, -1},
      {"SetRecordingDevice(role)", [](AudioDeviceModule& m) { return m.SetRecordingDevice(kDefaultDevice); }, -1},
      {"SetRecordingDevice(index)", [](AudioDeviceModule& m) { return m.SetRecordingDevice(uint16_t{0}); }, -1},
      {"QueryPlayoutAvailable", Ask(&AudioDeviceModule::QueryPlayoutAvailable), -1},
      {"InitPlayout", [](AudioDeviceModule& m) { return m.InitPlayout(); }, -1},
      {"IsPlayoutInitialized", [](AudioDeviceModule& m) { return m.IsPlayoutInitialized(); }, 0},
      {"QueryRecordingAvailable", Ask(&AudioDeviceModule::QueryRecordingAvailable), -1},
      {"InitRecording", [](AudioDeviceModule& m) { return m.InitRecording(); }, -1},
      {"IsRecordingInitialized", [](AudioDeviceModule& m) { return m.IsRecordingInitialized(); }, 0},
      {"StartPlayout", [](AudioDeviceModule& m) { return m.StartPlayout(); }, -1},
      {"StopPlayout", [](AudioDeviceModule& m) { return m.StopPlayout(); }, -1},
      {"IsPlaying", [](AudioDeviceModule& m) { return m.IsPlaying(); }, 0},
      {"StartRecording", [](AudioDeviceModule& m) { return m.StartRecording(); }, -1},
      {"StopRecording", [](AudioDeviceModule& m) { return m.StopRecording(); }, -1},
      {"IsRecording", [](AudioDeviceModule& m) { return m.IsRecording(); }, 0},
      {"EnableAnalogAgc", [](AudioDeviceModule& m) { return m.EnableAnalogAgc(true); }, -1},
      {"IsAnalogAgcEnabled", [](AudioDeviceModule& m) { return m.IsAnalogAgcEnabled(); }, 0},
      {"SetWaveOutputVolume", [](AudioDeviceModule& m) { return m.SetWaveOutputVolume(1, 2); }, -1},
      {"GetWaveOutputVolume",
       [](AudioDeviceModule& m) {
         uint16_t left = 0, right = 0;
         return m.GetWaveOutputVolume(&left, &right);
       },
       -1},
      {"InitSpeaker", [](AudioDeviceModule& m) { return m.InitSpeaker(); }, -1},
      {"SpeakerIsInitialized", [](AudioDeviceModule& m) { return m.SpeakerIsInitialized(); }, 0},
      {"InitMicrophone", [](AudioDeviceModule& m) { return m.InitMicrophone(); }, -1},
      {"MicrophoneIsInitialized", [](AudioDeviceModule& m) { return m.MicrophoneIsInitialized(); }, 0},
      {"QuerySpeakerVolumeAvailable", Ask(&AudioDeviceModule::QuerySpeakerVolumeAvailable), -1},
      {"SetSpeakerVolume", [](AudioDeviceModule& m) { return m.SetSpeakerVolume(1); }, -1},
      {"GetSpeakerVolume", Ask(&AudioDeviceModule::GetSpeakerVolume), -1},
      {"GetMaxSpeakerVolume", Ask(&AudioDeviceModule::GetMaxSpeakerVolume), -1},
      {"GetMinSpeakerVolume", Ask(&AudioDeviceModule::GetMinSpeakerVolume), -1},
      {"GetSpeakerVolumeStepSize", Ask(&AudioDeviceModule::GetSpeakerVolumeStepSize), -1},
      {"QueryMicrophoneVolumeAvailable", Ask(&AudioDeviceModule::QueryMicrophoneVolumeAvailable), -1},
      {"SetMicrophoneVolume", [](AudioDeviceModule& m) { return m.SetMicrophoneVolume(1); }, -1},
      {"MicrophoneVolume", Ask(&AudioDeviceModule::MicrophoneVolume), -1},
      {"MaxMicrophoneVolume", Ask(&AudioDeviceModule::MaxMicrophoneVolume), -1},
      {"GetMinMicrophoneVolume", Ask(&AudioDeviceModule::GetMinMicrophoneVolume), -1},
      {"GetMicrophoneVolumeStepSize", Ask(&AudioDeviceModule::GetMicrophoneVolumeStepSize), -1},
      {"QuerySpeakerMuteAvailable", Ask(&AudioDeviceModule::QuerySpeakerMuteAvailable), -1},
      {"SetSpeakerMute", [](AudioDeviceModule& m) { return m.SetSpeakerMute(true); }, -1},
      {"GetSpeakerMute", Ask(&AudioDeviceModule::GetSpeakerMute), -1},
      {"QueryMicrophoneMuteAvailable", Ask(&AudioDeviceModule::QueryMicrophoneMuteAvailable), -1},
      {"SetMicrophoneMute", [](AudioDeviceModule& m) { return m.SetMicrophoneMute(true); }, -1},
      {"GetMicrophoneMute", Ask(&AudioDeviceModule::GetMicrophoneMute), -1},
      {"QueryMicrophoneBoostAvailable", Ask(&AudioDeviceModule::QueryMicrophoneBoostAvailable), -1},
      {"SetMicrophoneBoost", [](AudioDeviceModule& m) { return m.SetMicrophoneBoost(true); }, -1},
      {"GetMicrophoneBoost", Ask(&AudioDeviceModule::GetMicrophoneBoost), -1},
      {"QueryStereoPlayoutAvailable", Ask(&AudioDeviceModule::QueryStereoPlayoutAvailable), -1},
      {"EnableStereoPlayout", [](AudioDeviceModule& m) { return m.EnableStereoPlayout(true); }, -1},
      {"IsStereoPlayoutEnabled", Ask(&AudioDeviceModule::IsStereoPlayoutEnabled), -1},
      {"QueryStereoRecordingAvailable", Ask(&AudioDeviceModule::QueryStereoRecordingAvailable), -1},
      {"EnableStereoRecording", [](AudioDeviceModule& m) { return m.EnableStereoRecording(true); }, -1},
      {"IsStereoRecordingEnabled", Ask(&AudioDeviceModule::IsStereoRecordingEnabled), -1},
      {"SelectRecordingChannel", [](AudioDeviceModule& m) { return m.SelectRecordingChannel(kSelectLeftChannel); }, -1},
      {"ConfigurePlayoutBuffer", [](AudioDeviceModule& m) { return m.ConfigurePlayoutBuffer(kFixedPlayoutBuffer, 80); },
       -1},
      {"GetPlayoutBufferConfig",
       [](AudioDeviceModule& m) {
         PlayoutBufferType type{};
         uint16_t size_ms = 0;
         return m.GetPlayoutBufferConfig(&type, &size_ms);
       },
       -1},
      {"PlayoutDelay", Ask(&AudioDeviceModule::PlayoutDelay), -1},
      {"RecordingDelay", Ask(&AudioDeviceModule::RecordingDelay), -1},
      {"GetCpuLoad", Ask(&AudioDeviceModule::GetCpuLoad), -1},
      {"SetRecordingSampleRate", [](AudioDeviceModule& m) { return m.SetRecordingSampleRate(16000); }, -1},
      {"SetPlayoutSampleRate", [](AudioDeviceModule& m) { return m.SetPlayoutSampleRate(16000); }, -1},
      {"ResetAudioDevice", [](AudioDeviceModule& m) { return m.ResetAudioDevice(); }, -1},
      {"SetLoudspeakerStatus", [](AudioDeviceModule& m) { return m.SetLoudspeakerStatus(true); }, -1},
      {"GetLoudspeakerStatus", Ask(&AudioDeviceModule::GetLoudspeakerStatus), -1},
      {"IsBuiltInAecAvailable", [](AudioDeviceModule& m) { return m.IsBuiltInAecAvailable(); }, 0},
      {"EnableBuiltInAec", [](AudioDeviceModule& m) { return m.EnableBuiltInAec(true); }, -1},
      {"IsBuiltInAecEnabled", [](AudioDeviceModule& m) { return m.IsBuiltInAecEnabled(); }, 0},
      {"SpareQueryA", [](AudioDeviceModule& m) { return m.SpareQueryA(); }, 0},
      {"SpareQueryB", [](AudioDeviceModule& m) { return m.SpareQueryB(); }, 0},
  };
}

TEST(Module, RefusesEveryDeviceOperationUntilInitialised) {
  Desktop desktop;
  const ModulePtr module = NewModule();
  module->RegisterAudioCallback(&desktop.engine);
  const TempDir dir;
  std::vector<Call> calls = RefusedCalls();
  calls.insert(
      calls.end(),
      {{"SetPlayBackModeOn", [](AudioDeviceModule& m) { return m.SetPlayBackModeOn(true); }, 0},
       {"InitRecordfromRenderDevice", [](AudioDeviceModule& m) { return m.InitRecordfromRenderDevice(false); }, 0},
       {"StartRecordfromRender", [](AudioDeviceModule& m) { return m.StartRecordfromRender(); }, 0},
       {"StopRecordfromRender", [](AudioDeviceModule& m) { return m.StopRecordfromRender(); }, 0},
       {"GetRecordingSampleRate",
        [](AudioDeviceModule& m) {
          uint32_t rate_hz = 0;
          return m.GetRecordingSampleRate(&rate_hz);
        },
        -1},
       {"GetPlayoutSampleRate",
        [](AudioDeviceModule& m) {
          uint32_t rate_hz = 0;
          return m.GetPlayoutSampleRate(&rate_hz);
        },
        -1},
       {"StartOutputFileRecording",
        [&](AudioDeviceModule& m) { return m.StartOutputFileRecording(dir.File("out").c_str()); }, -1},
       {"StopOutputFileRecording", [](AudioDeviceModule& m) { return m.StopOutputFileRecording(); }, -1},
       {"StartInputFileRecording",
        [&](AudioDeviceModule& m) { return m.StartInputFileRecording(dir.File("in").c_str()); }, -1},
       {"StopInputFileRecording", [](AudioDeviceModule& m) { return m.StopInputFileRecording(); }, -1},
       {"GetSelectedRecordingChannel",
        [](AudioDeviceModule& m) {
          ChannelSelection channel{};
          return m.GetSelectedRecordingChannel(&channel);
        },
        -1}});
  for (const Call& call : calls) EXPECT_EQ(call.call(*module), call.result) << call.name;
  EXPECT_EQ(desktop.speaker.running_streams() + desktop.microphone.running_streams(), 0);
  EXPECT_TRUE(ReadFile(dir.File("out")).empty() && ReadFile(dir.File("in")).empty());
  EXPECT_THAT(desktop.engine.TakeEvents(), testing::IsEmpty());

  // The layer, the registrations and the life cycle need no initialisation.
  AudioLayer layer = kDummyAudio;
  EXPECT_EQ(module->GetActiveAudioLayer(&layer), 0);
  EXPECT_EQ(layer, kWindowsCoreAudio);
  EXPECT_EQ(module->GetActiveAudioLayer(nullptr), -1);
  EXPECT_EQ(module->RegisterEventObserver(nullptr), 0);
  EXPECT_EQ(module->RegisterAudioCallback(nullptr), 0);
  EXPECT_FALSE(module->IsInitialized());
  EXPECT_EQ(module->Terminate(), 0);
  EXPECT_EQ(module->Init(), 0);
  EXPECT_TRUE(module->IsInitialized());
  EXPECT_EQ(module->Init(), 0);
  EXPECT_EQ(module->Terminate(), 0);
  EXPECT_FALSE(module->IsInitialized());
  EXPECT_EQ(module->InitPlayout(), -1) << "terminated is not initialised";
}

TEST(Module, PassesTheDummyDevicesRefusalsOnWithTheirTraces) {
  LogCapture log;
  const ModulePtr module = NewModule(kDummyAudio);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->Init(), 0);
  for (const Call& call : RefusedCalls()) EXPECT_EQ(call.call(*module), call.result) << call.name;
  for (const char* text :
       {"failed to enable stereo recording", "recording in stereo is not supported",
        "failed to set the playout buffer (error: 0)", "failed to retrieve the buffer type and size",
        "failed to retrieve the playout delay", "failed to retrieve the recording delay",
        "failed to retrieve the CPU load", "failed to retrieve the speaker-volume step size",
        "Set recording sample rate not supported on this platform",
        "Set playout sample rate not supported on this platform", "Reset audio device not supported on this platform",
        "Set loudspeaker status not supported on this platform",
        "Get loudspeaker status not supported on this platform", "Windows AEC not supported on this platform"}) {
    EXPECT_EQ(log.Count(text), 1) << text;
  }
  EXPECT_EQ(log.Count("Built-in AEC not supported on this platform"), 2) << "asked and refused";

  AudioLayer layer = kDummyAudio;
  EXPECT_EQ(module->GetActiveAudioLayer(&layer), -1);
  EXPECT_EQ(layer, kDummyAudio) << "a failed query writes nothing";
  // What the interface itself gives: success without effect.
  EXPECT_TRUE(module->SetPlayBackModeOn(true));
  EXPECT_TRUE(module->InitRecordfromRenderDevice(true));
  EXPECT_TRUE(module->StartRecordfromRender());
  EXPECT_TRUE(module->StopRecordfromRender());
  // The buffer answers these, and the dummy device has given it no format.
  uint32_t rate_hz = 1;
  EXPECT_EQ(module->GetRecordingSampleRate(&rate_hz), 0);
  EXPECT_EQ(rate_hz, 0);
  EXPECT_EQ(module->GetRecordingSampleRate(nullptr), -1);
  ChannelSelection channel = kSelectLeftChannel;
  EXPECT_EQ(module->GetSelectedRecordingChannel(&channel), 0);
  EXPECT_EQ(channel, kSelectBothChannels);
  EXPECT_EQ(module->SelectRecordingChannel(kSelectRightChannel), -1);
}

TEST(Module, QueriesCopyTheDevicesAnswerOnlyWhenItSucceeds) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  uint32_t u32 = 7;
  uint16_t u16 = 7;
  bool flag = false;
  // Core Audio ranges its volumes over 0..255 in steps of 1.
  EXPECT_TRUE(module.GetMaxSpeakerVolume(&u32) == 0 && u32 == 255);
  EXPECT_TRUE(module.GetMinSpeakerVolume(&u32) == 0 && u32 == 0);
  EXPECT_TRUE(module.GetSpeakerVolumeStepSize(&u16) == 0 && u16 == 1);
  EXPECT_TRUE(module.MaxMicrophoneVolume(&u32) == 0 && u32 == 255);
  u32 = 7;
  EXPECT_TRUE(module.GetMinMicrophoneVolume(&u32) == 0 && u32 == 0);
  u16 = 7;
  EXPECT_TRUE(module.GetMicrophoneVolumeStepSize(&u16) == 0 && u16 == 1);
  EXPECT_TRUE(module.QueryStereoPlayoutAvailable(&flag) == 0 && flag);
  flag = false;
  EXPECT_TRUE(module.QueryStereoRecordingAvailable(&flag) == 0 && flag);
  EXPECT_EQ(module.GetMaxSpeakerVolume(nullptr), -1);
  EXPECT_EQ(module.GetWaveOutputVolume(&u16, nullptr), -1);

  // Every read of the microphone level is logged.
  EXPECT_EQ(module.SetMicrophoneVolume(200), 0);
  EXPECT_EQ(module.MicrophoneVolume(&u32), 0);
  EXPECT_EQ(u32, 200);
  EXPECT_EQ(desktop.log.Count("output: volume=200"), 1);

  // Analog gain control is a flag of the device.
  EXPECT_FALSE(module.IsAnalogAgcEnabled());
  EXPECT_EQ(module.EnableAnalogAgc(true), 0);
  EXPECT_TRUE(module.IsAnalogAgcEnabled());
  EXPECT_EQ(module.EnableAnalogAgc(false), 0);
  EXPECT_FALSE(module.IsAnalogAgcEnabled());

  // Core Audio keeps the Wave API's output volume for itself.
  uint16_t left = 5;
  uint16_t right = 6;
  EXPECT_EQ(module.SetWaveOutputVolume(1, 2), -1);
  EXPECT_EQ(module.GetWaveOutputVolume(&left, &right), -1);
  EXPECT_EQ(std::pair(+left, +right), std::pair(5, 6));
  EXPECT_EQ(module.SpareQueryA() + module.SpareQueryB(), 0);
  EXPECT_FALSE(module.IsBuiltInAecAvailable());
}

// Stereo and the selected channel shape what the buffer hands the engine.
TEST(Module, StereoSettingsReachTheBufferOnlyWhileTheStreamIsClosed) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  const Pcm talker = Counter(2 * 4800);
  desktop.microphone.SetSignal(standin::Clip(talker, 2));

  EXPECT_EQ(module.SelectRecordingChannel(kSelectRightChannel), 0) << "the channels are not known yet";
  ASSERT_TRUE(desktop.StartRecording());
  EXPECT_EQ(module.EnableStereoRecording(false), -1);
  EXPECT_EQ(module.EnableStereoPlayout(false), 0) << "only playout's own stream counts";
  EXPECT_THAT(desktop.log.Text(), HasSubstr("recording in stereo is not supported"));
  Sleep(105);
  ASSERT_EQ(module.StopRecording(), 0);
  ChannelSelection channel = kSelectBothChannels;
  EXPECT_EQ(module.GetSelectedRecordingChannel(&channel), 0);
  EXPECT_EQ(channel, kSelectRightChannel);
  EXPECT_EQ(desktop.engine.captured.channels, 1);
  EXPECT_TRUE(SameSamples(Trimmed(desktop.engine.captured.samples), Channel(talker, 1)));

  EXPECT_EQ(module.SelectRecordingChannel(kSelectBothChannels), 0);
  EXPECT_EQ(module.EnableStereoRecording(false), 0);
  EXPECT_EQ(module.SelectRecordingChannel(kSelectLeftChannel), -1) << "one channel is all there is";
  EXPECT_EQ(module.EnableStereoRecording(true), 0);
  EXPECT_EQ(module.SelectRecordingChannel(kSelectBothChannels), 0);

  // Before a stream opens, the setting is what its query tells.
  bool stereo = false;
  for (const bool enable : {true, false, true}) {
    EXPECT_EQ(module.EnableStereoRecording(enable), 0);
    EXPECT_TRUE(module.IsStereoRecordingEnabled(&stereo) == 0 && stereo == enable);
    EXPECT_EQ(module.EnableStereoPlayout(enable), 0);
    EXPECT_TRUE(module.IsStereoPlayoutEnabled(&stereo) == 0 && stereo == enable);
  }
  EXPECT_EQ(module.EnableStereoPlayout(false), 0);

  ASSERT_TRUE(desktop.StartPlayout());
  EXPECT_EQ(module.EnableStereoPlayout(true), -1);
  EXPECT_THAT(desktop.log.Text(), HasSubstr("unable to set stereo mode while playing side is initialized"));
  stereo = true;
  EXPECT_EQ(module.IsStereoPlayoutEnabled(&stereo), 0);
  EXPECT_TRUE(stereo) << "the speaker takes no mono, so the negotiation fell back on stereo";
}

TEST(Module, WritesTheRawStreamsOnlyToANamedFile) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  const TempDir dir;
  EXPECT_EQ(module.StartInputFileRecording(nullptr), -1);
  EXPECT_EQ(module.StartOutputFileRecording(nullptr), -1);
  EXPECT_EQ(module.StartInputFileRecording(dir.File("in.pcm").c_str()), 0);
  EXPECT_EQ(module.StartOutputFileRecording(dir.File("out.pcm").c_str()), 0);
  desktop.engine.playout.samples = Counter(2 * 480);
  desktop.microphone.SetSignal(standin::Clip(Counter(2 * 480), 2));
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(100);
  EXPECT_EQ(module.StopInputFileRecording(), 0);
  EXPECT_EQ(module.StopOutputFileRecording(), 0);
  module.Terminate();
  EXPECT_TRUE(SameSamples(Trimmed(ToPcm(ReadFile(dir.File("in.pcm")))), Counter(2 * 480)));
  EXPECT_TRUE(SameSamples(Trimmed(ToPcm(ReadFile(dir.File("out.pcm")))), Counter(2 * 480)));
}

// The module's poll reports each flag that the device has raised once, and clears it whether or not anybody listens.
TEST(Module, APollReportsWhatWasRaisedSinceTheLastOne) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  struct Observer : AudioDeviceEventObserver {
    void OnErrorIsReported(AudioDeviceErrorCode error) override { events.push_back(100 + error); }
    void OnWarningIsReported(AudioDeviceWarningCode warning) override { events.push_back(warning); }
    std::vector<int> events;
  } observer;
  const auto stall_both = [&] {
    ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
    desktop.speaker.SetStalled(true);
    desktop.microphone.SetStalled(true);
    Sleep(600);
    desktop.speaker.SetStalled(false);
    desktop.microphone.SetStalled(false);
    module.StopPlayout();
    module.StopRecording();
  };
  stall_both();
  module.Process();  // Nobody listens: the flags go all the same.
  module.RegisterEventObserver(&observer);
  module.Process();
  EXPECT_THAT(observer.events, testing::IsEmpty());

  stall_both();
  module.Process();
  module.Process();
  EXPECT_THAT(observer.events, ElementsAre(100 + kPlayoutError, 100 + kRecordingError));
  EXPECT_EQ(desktop.log.Count("=> OnErrorIsReported(kPlayoutError)"), 1);
  EXPECT_EQ(desktop.log.Count("=> OnErrorIsReported(kRecordingError)"), 1);
  module.RegisterEventObserver(nullptr);
}

// A missing microphone never keeps the module from Core Audio, but the log says so.
TEST(Module, TheSupportTestTellsOfMissingAndUnusableEndpoints) {
  const standin::Format unusable{48000, 2, 24};
  const struct {
    std::vector<standin::EndpointConfig> endpoints;
    int no_speaker, no_microphone, none_usable;
  } cases[] = {
      {{standin::Speaker(L"Speakers"), standin::Microphone(L"Microphone")}, 0, 0, 0},
      {{standin::Speaker(L"Speakers")}, 0, 1, 1},
      {{standin::Speaker(L"Speakers"), {.flow = standin::Flow::kCapture, .name = L"Broken", .mix_format = unusable}},
       0,
       0,
       1},
      {{standin::Microphone(L"Microphone")}, 1, 0, 0},
  };
  for (const auto& [endpoints, no_speaker, no_microphone, none_usable] : cases) {
    Machine machine;
    for (const standin::EndpointConfig& endpoint : endpoints) machine.sound.Add(endpoint);
    machine.Open();
    AudioLayer layer = kDummyAudio;
    EXPECT_TRUE(machine.module->GetActiveAudioLayer(&layer) == 0 && layer == kWindowsCoreAudio);
    EXPECT_EQ(machine.log.Count("No play Device is in DEVICE_STATE_ACTIVE state"), no_speaker);
    EXPECT_EQ(machine.log.Count("No record Device is in DEVICE_STATE_ACTIVE state"), no_microphone);
    EXPECT_EQ(machine.log.Count("0 record Device is available, when only use play device"), none_usable);
  }
}

// With the play-back mode on, what the microphone hears is played, as far as the module has been initialised.
TEST(Module, ThePlayBackModePlaysTheMicrophone) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  desktop.microphone.SetSignal(standin::Clip(Sine(1000, 48000, 2, 8000), 1));
  EXPECT_TRUE(module.SetPlayBackModeOn(true));
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  desktop.speaker.StartRecording();
  Sleep(300);
  EXPECT_TRUE(module.SetPlayBackModeOn(false));
  Sleep(100);
  const Pcm played = desktop.speaker.TakeRecording().Channel16(0);
  ASSERT_GT(played.size(), 48u * 350);
  EXPECT_NEAR(FitSine(PcmView(played).subspan(48 * 100, 48 * 150), 1000, 48000).amplitude, 8000, 100);
  EXPECT_EQ(Rms(PcmView(played).subspan(played.size() - 48 * 50)), 0) << "the mode is off again";

  module.Terminate();
  EXPECT_FALSE(module.SetPlayBackModeOn(true));
  ASSERT_EQ(module.Init(), 0);
  ASSERT_TRUE(module.SetPlayoutDevice(kDefaultDevice) == 0 && module.SetRecordingDevice(kDefaultDevice) == 0);
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  desktop.speaker.StartRecording();
  Sleep(200);
  EXPECT_EQ(Rms(desktop.speaker.TakeRecording().Channel16(0)), 0) << "the refused call left the mode off";
}

TEST(Module, WithoutCoreAudioTheDefaultLayerIsWave) {
  Desktop desktop;
  const standin::ScopedSystemVersion vista({6, 0, 0});
  for (const AudioLayer layer : {kPlatformDefaultAudio, kWindowsCoreAudio, kWindowsWaveAudio}) {
    const ModulePtr module = NewModule(layer);
    ASSERT_NE(module, nullptr);
    AudioLayer active = kDummyAudio;
    EXPECT_TRUE(module->GetActiveAudioLayer(&active) == 0 && active == kWindowsWaveAudio) << layer;
  }
  EXPECT_EQ(desktop.log.Count("Windows Core Audio is *not* supported => Wave APIs will be utilized instead"), 2);
  EXPECT_EQ(desktop.log.Count("Windows Wave APIs will be utilized"), 1);
}

// Whichever object the system fails to make, a module that initialises can use its endpoints.
TEST(Module, InitialisesOnlyWithAWorkingDevice) {
  for (int after_calls = 0; after_calls < 8; ++after_calls) {
    SCOPED_TRACE(after_calls);
    Desktop desktop;
    const standin::ScopedFault fault("CoCreateInstance", E_FAIL, after_calls, 1);
    const ModulePtr module = NewModule();
    if (!module) continue;
    if (module->Init() == 0) {
      EXPECT_EQ(module->GetPlayoutDeviceCount(), 1);
    } else {
      EXPECT_FALSE(module->IsInitialized());
    }
  }
}

}  // namespace
}  // namespace test
