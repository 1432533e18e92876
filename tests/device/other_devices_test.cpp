// The dummy device, the file device and the device utility.
#include <standin/desktop.h>

#include "device/audio_device_buffer.h"
#include "device/audio_device_utility.h"
#include "device/file_audio_device.h"
#include "device/machine.h"
#include "support/files.h"

namespace test {
namespace {

using namespace vozerididozirar;

TEST(DummyDevice, InitialisesAndRefusesEveryStream) {
  const ModulePtr module = NewModule(kDummyAudio);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->Init(), 0);
  EXPECT_EQ(module->InitPlayout(), -1);
  EXPECT_EQ(module->StartRecording(), -1);
  EXPECT_EQ(module->GetPlayoutDeviceMap(), nullptr);
}

TEST(DeviceUtility, DescribesTheSystem) {
  const std::pair<standin::SystemVersion, const wchar_t*> cases[] = {
      {{6, 1, 1}, L"Microsoft Windows 7  Service Pack 1 (build 1000), 64-bit"},
      {{6, 0, 0, true}, L"Microsoft Windows Server 2008  (build 1000), 64-bit"},
      {{6, 2}, L"Microsoft  (build 1000), 64-bit"},
      {{5, 1, 3, false, 0x200}, L"Microsoft Windows XP Home Edition Service Pack 3 (build 1000)"},
      {{5, 0, 0, true, 0x82}, L"Microsoft Windows 2000 Datacenter Server (build 1000)"},
      {{5, 0, 0, true, 0x02}, L"Microsoft Windows 2000 Advanced Server (build 1000)"},
      {{5, 0, 0, true, 0x200}, L"Microsoft Windows 2000 Server (build 1000)"},
      {{5, 0, 4, false, 0x82}, L"Microsoft Windows 2000 Professional Service Pack 4 (build 1000)"},
      {{5, 1, 0}, L"Microsoft Windows XP Professional (build 1000)"},
      {{5, 2, 0, false, 0x200}, L"Microsoft Windows Server 2003 (build 1000)"},
      {{6, 0, 2}, L"Microsoft Windows Vista  Service Pack 2 (build 1000), 64-bit"},
      {{6, 1, 0, true, 0, 7601}, L"Microsoft Windows Server 2008 R2  (build 7601), 64-bit"},
      {{10, 0}, L"Microsoft  (build 1000), 64-bit"},
      {{4, 0}, L""}};
  for (const auto& [version, description] : cases) {
    const standin::ScopedSystemVersion system(version);
    EXPECT_EQ(AudioDeviceUtilityWindows::DescribeSystem(), description);
  }
}

struct FileDevice : testing::Test {
  FileDevice() {
    buffer.RegisterAudioCallback(&engine);
    device->AttachAudioBuffer(&buffer);
    device->InitPlayout();
    device->InitRecording();
  }

  standin::SimulatedTime time;
  TempDir folder;
  FakeEngine engine;
  AudioDeviceBuffer buffer;
  std::unique_ptr<FileAudioDevice> device =
      std::make_unique<FileAudioDevice>(0, folder.File("in").c_str(), folder.File("out").c_str());
};

TEST_F(FileDevice, LoopsItsInputWithoutAGap) {
  for (const size_t frames : {0, 7, 480, 1001}) {
    const Pcm content = Counter(2 * frames);
    WriteFile(folder.File("in"), ToBytes(content) + "x");
    engine.captured.samples.clear();
    ASSERT_EQ(device->StartRecording(), 0);
    ASSERT_EQ(device->StartRecording(), 0);
    Sleep(195);
    EXPECT_EQ(standin::NamedThreads().size(), 1);
    device->StopRecording();

    Pcm expected(20 * 960);
    for (size_t i = 0; i < expected.size() && frames > 0; ++i) expected[i] = content[i % content.size()];
    EXPECT_TRUE(SameSamples(engine.captured.samples, expected)) << frames;
  }
}

// The time that the engine takes over a block is taken off the wait for the next one.
TEST_F(FileDevice, KeepsItsPaceWhileTheEngineTakesItsTime) {
  WriteFile(folder.File("in"), ToBytes(Counter(960)));
  engine.captured.on_block = [] { Sleep(3); };
  engine.playout.on_block = [] { Sleep(4); };
  ASSERT_EQ(device->StartRecording() + device->StartPlayout(), 0);
  Sleep(195);
  EXPECT_EQ(device->StopRecording() + device->StopPlayout(), 0);
  EXPECT_EQ(engine.captured.block_frames.size(), 20);
  EXPECT_EQ(engine.playout.block_frames.size(), 20);
}

TEST_F(FileDevice, PlaysIntoItsFileUntilItIsDestroyed) {
  EXPECT_EQ(device->StartRecording(), -1) << "there is no input file";
  EXPECT_FALSE(device->IsRecording() || device->IsPlaying());
  char name[kDeviceTextBytes];
  EXPECT_EQ(device->GetPlayoutDeviceName(0, name, nullptr), 0);
  EXPECT_STREQ(name, "dummy_device");

  engine.playout.samples = Counter(10 * 960);
  ASSERT_EQ(device->StartPlayout(), 0);
  Sleep(95);
  device.reset();
  EXPECT_TRUE(SameSamples(ToPcm(ReadFile(folder.File("out"))), engine.playout.samples));
  EXPECT_THAT(standin::NamedThreads(), testing::IsEmpty());
}

TEST_F(FileDevice, AnswersAsADeviceWithOneSpeakerAndOneMicrophone) {
  AudioLayer layer = kDummyAudio;
  EXPECT_EQ(device->GetActiveAudioLayer(&layer), -1);
  EXPECT_EQ(device->Init() + device->Terminate(), 0);
  EXPECT_TRUE(device->IsInitialized());
  EXPECT_EQ(device->GetPlayoutDeviceCount() + device->GetRecordingDeviceCount(), 2);
  char name[kDeviceTextBytes];
  char id[kDeviceTextBytes];
  for (const auto get : {&FileAudioDevice::GetPlayoutDeviceName, &FileAudioDevice::GetRecordingDeviceName}) {
    std::fill_n(name, kDeviceTextBytes, 'x');
    std::fill_n(id, kDeviceTextBytes, 'x');
    EXPECT_EQ((device.get()->*get)(1, name, id), -1);
    EXPECT_EQ((device.get()->*get)(0, nullptr, id), -1);
    EXPECT_EQ((device.get()->*get)(0, name, id), 0);
    EXPECT_STREQ(name, "dummy_device");
    EXPECT_STREQ(id, "dummy_device_unique_id");
    EXPECT_EQ(name[kDeviceTextBytes - 1] + id[kDeviceTextBytes - 1], 0) << "both fields are zeroed";
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(device->GetPlayoutDeviceMap()->Snapshot(),
                testing::ElementsAre(testing::Pair(L"dummy_device_unique_id", L"dummy_device")));
    EXPECT_EQ(device->GetRecordingDeviceMap()->Snapshot().size(), 1);
  }
  EXPECT_EQ(device->SetPlayoutDevice(uint16_t{0}) + device->SetRecordingDevice(uint16_t{0}), 0);
  EXPECT_EQ(device->SetPlayoutDevice(uint16_t{1}), -1);
  EXPECT_EQ(device->SetRecordingDevice(uint16_t{1}), -1);
  EXPECT_EQ(device->SetPlayoutDevice(kDefaultDevice) + device->SetRecordingDevice(L"dummy_device_unique_id"), -2);

  bool flag = false;
  EXPECT_TRUE(device->QueryPlayoutAvailable(&flag) == 0 && flag);
  flag = false;
  EXPECT_TRUE(device->QueryRecordingAvailable(&flag) == 0 && flag);
  flag = false;
  EXPECT_TRUE(device->IsStereoPlayoutEnabled(&flag) == 0 && flag);
  EXPECT_EQ(device->InitMicrophone(), 0);
  EXPECT_EQ(device->InitSpeaker(), -1);
  EXPECT_TRUE(device->MicrophoneIsInitialized() && !device->SpeakerIsInitialized());
  uint32_t volume = 0;
  EXPECT_EQ(device->SetSpeakerVolume(1) + device->GetSpeakerVolume(&volume) + device->EnableAnalogAgc(true), -3);
  uint16_t delay_ms = 77;
  EXPECT_EQ(device->PlayoutDelay(&delay_ms), 0);
  EXPECT_EQ(delay_ms, 0);
  EXPECT_EQ(device->RecordingDelay(&delay_ms), -1);

  // The streams take the device's one format: 48 kHz stereo.
  EXPECT_EQ(buffer.RecordingSampleRate() + buffer.PlayoutSampleRate(), 96000);
  EXPECT_EQ(buffer.RecordingChannels() + buffer.PlayoutChannels(), 4);
  device->AttachAudioBuffer(&buffer);
  EXPECT_EQ(
      buffer.RecordingSampleRate() + buffer.PlayoutSampleRate() + buffer.RecordingChannels() + buffer.PlayoutChannels(),
      0);
}

TEST_F(FileDevice, TerminateStopsBothStreams) {
  WriteFile(folder.File("in"), ToBytes(Counter(960)));
  ASSERT_EQ(device->StartPlayout() + device->StartRecording(), 0);
  Sleep(45);
  EXPECT_EQ(device->Terminate(), 0);
  EXPECT_FALSE(device->IsRecording());
  EXPECT_THAT(standin::NamedThreads(), testing::IsEmpty());
  const size_t captured = engine.captured.block_frames.size();
  const size_t played = engine.playout.block_frames.size();
  Sleep(50);
  EXPECT_EQ(engine.captured.block_frames.size(), captured);
  EXPECT_EQ(engine.playout.block_frames.size(), played);
}

TEST_F(FileDevice, EachStreamStartsOnceAndStopsForGood) {
  WriteFile(folder.File("in"), ToBytes(Counter(960)));
  ASSERT_EQ(device->StartPlayout(), 0);
  ASSERT_EQ(device->StartPlayout(), 0);
  ASSERT_EQ(device->StartRecording(), 0);
  EXPECT_EQ(device->InitRecording(), -1) << "while recording";
  EXPECT_TRUE(device->IsPlaying() && device->IsRecording());
  Sleep(45);
  EXPECT_EQ(standin::NamedThreads().size(), 2);
  EXPECT_EQ(device->StopPlayout() + device->StopRecording(), 0);
  EXPECT_FALSE(device->IsPlaying() || device->IsRecording());
  EXPECT_THAT(standin::NamedThreads(), testing::IsEmpty());
  const size_t blocks = engine.captured.block_frames.size();
  EXPECT_EQ(blocks, 5);
  EXPECT_EQ(engine.playout.block_frames.size(), 5);
  Sleep(50);
  EXPECT_EQ(engine.captured.block_frames.size(), blocks);
  EXPECT_EQ(device->InitRecording(), 0);

  {
    const standin::ScopedFault no_thread("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(device->StartPlayout(), -1);
    EXPECT_EQ(device->StartRecording(), -1);
    EXPECT_FALSE(device->IsPlaying() || device->IsRecording());
  }

  const std::unique_ptr<FileAudioDevice> nowhere =
      std::make_unique<FileAudioDevice>(0, folder.File("in").c_str(), folder.File("missing/out").c_str());
  EXPECT_EQ(nowhere->StartPlayout(), -1);
  EXPECT_FALSE(nowhere->IsPlaying());
}

}  // namespace
}  // namespace test
