// Capture through the system's voice-capture object.
#include <objbase.h>
#include <standin/voice_capture.h>

#include "device/machine.h"

namespace test {
namespace {

using namespace vozerididozirar;
using Property = standin::VoiceCaptureProperty;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(VoiceCapture, IsToldTheModesAndTheEndpointsHoweverTheyWereChosen) {
  Desktop desktop;
  desktop.sound.Add(standin::Speaker(L"Second")).MakeDefault(standin::Role::kCommunications);
  desktop.sound.Add(standin::Microphone(L"Second"));
  const std::wstring third = desktop.sound.Add(standin::Microphone(L"Third")).id();
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.EnableBuiltInAec(true), 0);

  for (const bool by_index : {true, false}) {
    ASSERT_EQ(by_index ? module.SetPlayoutDevice(uint16_t{1}) : module.SetPlayoutDevice(kDefaultCommunicationDevice),
              0);
    ASSERT_EQ(by_index ? module.SetRecordingDevice(uint16_t{2}) : module.SetRecordingDevice(third.c_str()), 0);
    standin::TakeVoiceCaptureProperties();
    ASSERT_EQ(module.InitRecording(), 0);
    EXPECT_THAT(standin::TakeVoiceCaptureProperties(),
                ElementsAre(Property{2, false, 0}, Property{3, true, -1}, Property{5, true, -1}, Property{21, true, 0},
                            Property{8, false, 0}, Property{4, false, 0x00010002}));
    EXPECT_EQ(module.EnableBuiltInAec(false), -1);
    EXPECT_TRUE(module.IsBuiltInAecEnabled());
    EXPECT_EQ(module.StartRecording(), -1) << "without playout";
    EXPECT_EQ(module.StopRecording(), 0);
  }
}

TEST(VoiceCapture, DeliversWhatEachPollGivesAndNothingForAnEmptyOne) {
  const std::pair<uint32_t, std::vector<uint32_t>> cases[] = {{160, {160, 160, 160}}, {400, {160, 160, 80}}};
  for (const auto& [packet_frames, blocks] : cases) {
    Machine machine;
    machine.sound.Add(standin::Speaker(L"Speakers"));
    standin::EndpointConfig config = standin::Microphone(L"Microphone", 16000, 1);
    config.packet_frames = {packet_frames};
    standin::Endpoint& microphone = machine.sound.Add(config);
    const Pcm talker = Counter(8000);
    microphone.SetSignal(standin::Clip(talker, 1));
    machine.Open();

    ASSERT_EQ(machine.module->EnableBuiltInAec(true), 0);
    ASSERT_TRUE(machine.StartPlayout() && machine.StartRecording());
    Sleep(600);
    EXPECT_EQ(machine.module->StopRecording(), 0);

    const FakeEngine::Stream& captured = machine.engine.captured;
    EXPECT_EQ(microphone.running_streams(), 0);
    EXPECT_EQ(captured.rate_hz, 16000);
    EXPECT_TRUE(SameSamples(Trimmed(Channel(captured.samples, 0)), talker));
    for (size_t i = 0; i < captured.block_frames.size(); ++i) ASSERT_EQ(captured.block_frames[i], blocks[i % 3]);
    EXPECT_THAT(machine.engine.circumstances, Each(testing::Field(&FakeEngine::Circumstances::total_delay_ms, 0)));
    EXPECT_THAT(machine.engine.circumstances, Each(testing::Field(&FakeEngine::Circumstances::clock_drift, 0)));
  }
}

TEST(VoiceCapture, TakesItsOwnFormatAndIsToldAgainWhenPlayoutOpens) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.EnableBuiltInAec(true), 0);
  ASSERT_EQ(module.InitRecording(), 0);
  uint32_t rate_hz = 0;
  bool stereo = true;
  EXPECT_TRUE(module.GetRecordingSampleRate(&rate_hz) == 0 && rate_hz == 16000) << "whatever the microphone mixes";
  EXPECT_TRUE(module.IsStereoRecordingEnabled(&stereo) == 0 && !stereo);
  EXPECT_THAT(desktop.engine.TakeEvents(), ElementsAre("capture 0"));

  standin::TakeVoiceCaptureProperties();
  {
    const standin::ScopedFault fault("IPropertyStore::SetValue", E_FAIL);
    EXPECT_EQ(module.InitPlayout(), -1);
    EXPECT_THAT(desktop.engine.TakeEvents(), ElementsAre("render -2"));
  }
  standin::TakeVoiceCaptureProperties();
  ASSERT_EQ(module.InitPlayout(), 0);
  EXPECT_EQ(standin::TakeVoiceCaptureProperties().size(), 6);
  ASSERT_TRUE(module.StartPlayout() == 0 && module.StartRecording() == 0);
  EXPECT_EQ(module.StopPlayout(), 0);
  EXPECT_EQ(desktop.log.Count("Recording should be stopped before playout when using the built-in AEC"), 1);
  EXPECT_EQ(module.StopRecording(), 0);
  EXPECT_EQ(module.EnableBuiltInAec(false), 0);
  EXPECT_FALSE(module.IsBuiltInAecEnabled());
}

TEST(VoiceCapture, FailuresAreReported) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.EnableBuiltInAec(true), 0);
  for (const char* call :
       {"MoInitMediaType", "IMediaObject::SetOutputType", "IMediaObject::AllocateStreamingResources"}) {
    const standin::ScopedFault fault(call, E_FAIL);
    EXPECT_EQ(module.InitRecording(), -1) << call;
    EXPECT_THAT(desktop.engine.TakeEvents(), ElementsAre("capture -3")) << call;
  }
  {
    const standin::ScopedFault fault("IPropertyStore::SetValue", E_FAIL, 3);
    EXPECT_EQ(module.InitRecording(), -1);
    EXPECT_THAT(desktop.engine.TakeEvents(), IsEmpty());
  }

  const standin::ScopedFault poll("IMediaObject::ProcessOutput", E_FAIL, 10);
  const standin::ScopedFault free("IMediaObject::FreeStreamingResources", E_FAIL);
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(200);
  EXPECT_EQ(desktop.log.Count("capturing thread has ended prematurely"), 1);
  EXPECT_EQ(module.StopRecording(), -1);
}

}  // namespace
}  // namespace test
