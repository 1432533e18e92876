// How the scenarios follow each other, and what each one says when it starts a device.

#include "support/engine_fixture.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;

using Scenarios = EngineFixture;

// Each start of a device is logged once, in the words of the scenario that started it.
TEST_F(Scenarios, EachNamesTheDevicesThatItStarts) {
  struct Case {
    AudioEngineFeature feature;
    std::vector<std::pair<std::string, int>> lines;  // With the number of lines that hold each.
  };
  const Case cases[] = {
      {kFeatureVOIP, {{"DoVOIPDeviceActiveLogic: ", 1}}},
      {kFeatureHDVOIP, {{"DoHDVOIPDeviceActiveLogic: ", 1}}},
      {kFeatureCommon, {{"DoCommonDeviceActiveLogic: StartPlayout: ", 1}, {"DoCommonDeviceActiveLogic: ", 2}}},
      {kFeatureSpeechMsg,
       {{"DoSpeechMsgDeviceActiveLogic: StartPlayout: ", 1}, {"DoSpeechMsgDeviceActiveLogic: StartRecording: ", 1}}},
      {kFeatureLiveBroadcast,
       {{"DoLiveBroadcastDeviceActiveLogic: StartPlayout: ", 1},
        {"DoLiveBroadcastDeviceActiveLogic: StartRecording: ", 1}}},
  };
  CaptureSink sink;
  RenderSource source(Sine(440, kRateHz));
  const auto streams = std::pair(StartCapture(sink), StartRender(source));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    const LogCapture log;
    engine_->Start(c.feature);
    Sleep(1000);
    EXPECT_EQ(microphone_.running_streams() + speaker_.running_streams(), 2);
    for (const auto& [line, count] : c.lines) EXPECT_EQ(log.Count(line), count) << line;
    EXPECT_EQ(log.Count("DeviceActiveLogic"), c.feature == kFeatureVOIP || c.feature == kFeatureHDVOIP ? 1 : 2);
    engine_->Stop();
  }
}

// A scenario started twice in a row is one entry, so one stop ends it.
TEST_F(Scenarios, AScenarioStartedTwiceIsStoppedOnce) {
  CaptureSink sink;
  RenderSource source(Sine(440, kRateHz));
  const auto streams = std::pair(StartCapture(sink), StartRender(source));
  const auto running = [this] {
    Sleep(300);
    return std::pair(microphone_.running_streams(), speaker_.running_streams());
  };
  engine_->Start(kFeatureLiveBroadcast);
  engine_->Start(kFeatureLiveBroadcast);
  EXPECT_EQ(running(), std::pair(1, 1));
  engine_->Stop();
  EXPECT_EQ(running(), std::pair(0, 0)) << "the recording ran, so the playout stops at once";

  engine_->Start(kFeatureCommon);
  EXPECT_EQ(running(), std::pair(1, 1));
  engine_->Start(kFeatureLiveBroadcast);
  EXPECT_EQ(running(), std::pair(1, 1));
  engine_->Stop();
  EXPECT_EQ(GetAudioEngineFeature(), kFeatureCommon);
  EXPECT_EQ(running(), std::pair(1, 1));
  engine_->Stop();
  EXPECT_EQ(running(), std::pair(0, 0));
  engine_->Start(kFeatureCommon);
  EXPECT_EQ(running(), std::pair(1, 1));
}

// While the engine is stopped a reset still closes the device, and only the next scenario opens it again.
TEST_F(Scenarios, ADeviceResetWhileStoppedWaitsForTheNextStart) {
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  Sleep(300);
  engine_->Stop();
  Sleep(300);
  EXPECT_EQ(speaker_.running_streams(), 1) << "it lingers";
  engine_->ResetPlayoutDevice(speaker_.id().c_str());
  Sleep(1000);
  EXPECT_EQ(speaker_.running_streams(), 0);
  engine_->Start(kFeatureCommon);
  Sleep(300);
  EXPECT_EQ(speaker_.running_streams(), 1);
}

// Each start of a scenario forgets the devices' formats, so the first block of each direction names its format once.
TEST_F(Scenarios, EachStartNamesTheFormatsOfTheDevicesOnce) {
  const LogCapture log;
  CaptureSink sink;
  RenderSource source(Sine(440, kRateHz));
  const auto streams = std::pair(StartCapture(sink), StartRender(source));
  for (const auto feature : {kFeatureCommon, kFeatureVOIP}) {
    engine_->Start(feature);
    Sleep(1000);
  }
  EXPECT_EQ(log.Count("CAudioCore is playout: 44100, 2, 0, 0, 441, "), 2);
  EXPECT_EQ(log.Count("CAudioCore is recording: 44100, "), 2);
  EXPECT_EQ(log.Count("CAudioCore is playout: "), 2);
}

}  // namespace
}  // namespace test
