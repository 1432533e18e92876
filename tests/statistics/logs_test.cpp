#include <gmock/gmock.h>

#include "statistics/elapse_statics.h"
#include "statistics/event_statics.h"
#include "support/log_capture.h"

namespace varadid {
namespace {

struct Engine : IEngineStatus {
  int32_t CurrentFeature() const override { return 4; }
  bool IsEchoCancellationEnabled() const override { return true; }
  bool IsNoiseSuppressionEnabled() const override { return true; }
  bool IsAutoGainControlEnabled() const override { return false; }
  bool IsHeadsetPlugged() const override { return true; }
  bool IsInPhoneCall() const override { return false; }
  bool IsBluetoothPlugged() const override { return false; }
};

TEST(EventLog, TellsOfOnePeriodAndKeepsTheVolumes) {
  const test::LogCapture log;
  CAudioEngineGlobalStatics events;
  events.CountFeatureChange();
  events.CountNsSwitch();
  events.CountNsSwitch();
  events.CountAgcSwitch();
  events.MarkHeadsetPlug();
  events.MarkHeadsetPlug();
  events.MarkRenderingDevicePlugout();
  events.AddRecordDelay(19);
  events.AddRecordDelay(20);
  events.AddPlayoutDelay(65636);
  events.SetSpeakerVolumeSetting(70);
  for (const intptr_t render : {8192, 4096, 64}) events.SetRenderVolumeSetting(reinterpret_cast<void*>(render), 80);
  events.RemoveRenderVolumeSetting(reinterpret_cast<void*>(64));
  events.Report(Engine());
  events.Report(Engine());

  const std::string start = "AudioEngine global staitcs report in last 20s: AudioEngine feature change: ";
  const std::string volumes = " volume: 0 70 0 0 0 [4096:80 8192:80]";
  EXPECT_THAT(log.Lines(), testing::ElementsAre(start + "1 [4] processing switch: 0 2 1 0 [1 1 0] peripherals event: " +
                                                    "1 0 0 0 0 1 0 [1 0 0] device delay: [39 1] [100 1]" + volumes,
                                                start + "0 [4] processing switch: 0 0 0 0 [1 1 0] peripherals event: " +
                                                    "0 0 0 0 0 0 0 [1 0 0] device delay: [0 0] [0 0]" + volumes));
}

TEST(ElapseLog, JoinsTenSnapshotsSinceTheLastReset) {
  const test::LogCapture log;
  CAudioStreamStatics elapses(3);
  elapses.AddRenderPullElapse(99, 99);
  elapses.SnapshotAndReport();
  elapses.Reset();
  elapses.AddCaptureNotifyElapse(3, 5);
  elapses.AddListenerElapse2(4);
  elapses.AddListenerElapse2(2);
  elapses.AddListenerElapse10(1);  // Beyond the slots.
  for (int i = 0; i < 19; ++i) elapses.SnapshotAndReport();

  std::string idle;
  for (int i = 0; i < 9; ++i) idle += "[0 0 0] ";
  EXPECT_THAT(log.Lines(),
              testing::ElementsAre("audio data interface max elapses staitcs report in last 10s: [3 0 4] " + idle,
                                   "audio data interface sum elapses staitcs report in last 10s: [5 0 6] " + idle));
}

}  // namespace
}  // namespace varadid
