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

}  // namespace
}  // namespace test
