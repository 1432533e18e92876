// What the engine does about headsets, the loudspeaker, Bluetooth, phone calls and devices that go, which only the
// device layer (or, for some of them, only a phone) reports.

#include <ravoaudio/audio_engine.h>

#include <functional>

#include "core/audio_core.h"
#include "preproc/echo_params.h"
#include "support/engine_fixture.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;
using testing::Contains;

class Peripherals : public EngineFixture {
 protected:
  static CAudioCore& Core() { return *CAudioCore::Instance(); }

  /// How often each device was opened since the last time, once the engine has had time to act.
  std::pair<int, int> OpenedSince() {
    Sleep(1100);
    return {Opened(microphone_), Opened(speaker_)};
  }
  static int Opened(standin::Endpoint& endpoint) {
    int opened = 0;
    for (const standin::FormatCall& call : endpoint.TakeFormatCalls()) {
      opened += call.kind == standin::FormatCall::Kind::kInitialize ? 1 : 0;
    }
    return opened;
  }
};

// A new route is a new echo path, so a call starts both devices again; a headset or a Bluetooth device has the
// last word over the loudspeaker as long as it is plugged.
TEST_F(Peripherals, ACallRestartsItsDevicesWhenTheRouteChanges) {
  struct Step {
    const char* what;
    std::function<void()> action;
    bool restarted;
  };
  const auto loudspeaker = [this](bool on) { return [this, on] { EXPECT_TRUE(engine_->SetLoudspeakerStatus(on)); }; };
  const auto headset = [](bool plugged) { return [plugged] { Core().OnHeadsetPlug(plugged); }; };
  const auto bluetooth = [](bool plugged) { return [plugged] { Core().OnBluetoothPlug(plugged); }; };
  const Step steps[] = {
      {"loudspeaker on", loudspeaker(true), true},
      {"loudspeaker on again", loudspeaker(true), false},
      {"headset in", headset(true), true},
      {"loudspeaker off with a headset", loudspeaker(false), false},
      {"loudspeaker on with a headset", loudspeaker(true), false},
      {"headset in again", headset(true), false},
      {"headset out", headset(false), true},
      {"bluetooth in", bluetooth(true), false},
      {"loudspeaker off with bluetooth", loudspeaker(false), false},
      {"bluetooth out", bluetooth(false), true},
  };
  CaptureSink sink;
  RenderSource source(Sine(440, kRateHz));
  const auto streams = std::pair(StartCapture(sink), StartRender(source));
  for (const auto feature : {kFeatureVOIP, kFeatureHDVOIP, kFeatureCommon}) {
    engine_->Start(feature);
    OpenedSince();
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << feature << ", " << step.what);
      step.action();
      const bool call = feature != kFeatureCommon;
      EXPECT_EQ(OpenedSince(), call && step.restarted ? std::pair(1, 1) : std::pair(0, 0));
    }
    EXPECT_FALSE(engine_->GetLoudspeakerStatus());
    engine_->SetLoudspeakerStatus(false);
    engine_->Stop();
  }
}

// Only a call that takes the engine's playout stops the engine.
TEST_F(Peripherals, APhoneCallWhileNothingPlaysOnlyRemembersIt) {
  engine_->Start(kFeatureSpeechMsg);
  Sleep(200);
  ASSERT_EQ(speaker_.running_streams(), 0);
  Core().OnReceivePhoneCall(true);
  EXPECT_TRUE(engine_->IsInPhoneCall());
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  Sleep(300);
  EXPECT_EQ(speaker_.running_streams(), 1);
  Core().OnReceivePhoneCall(false);
  Sleep(300);
  EXPECT_FALSE(engine_->IsInPhoneCall());
  EXPECT_EQ(speaker_.running_streams(), 1);
  EXPECT_EQ(GetAudioEngineFeature(), kFeatureSpeechMsg);
}

// A microphone that goes leaves the capture on the system's default one; a speaker that goes and takes the default
// with it is answered with one reset.
TEST_F(Peripherals, DevicesThatGoAreReplacedByTheDefaultOnes) {
  EventLog log;
  engine_->AddAudioEngineNotify(&log);
  standin::Endpoint& headset_microphone = sound_.Add(standin::Microphone(L"Headset microphone", kRateHz));
  standin::Endpoint& headphones = sound_.Add(standin::Speaker(L"Headphones", kRateHz));
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  engine_->Start(kFeatureCommon);
  engine_->ResetRecordingDevice(headset_microphone.id().c_str());
  headphones.MakeDefault();
  Sleep(1500);
  ASSERT_EQ(headset_microphone.running_streams() + headphones.running_streams(), 2);
  log.events.Take();
  speaker_.TakeFormatCalls();

  headset_microphone.SetState(standin::EndpointState::kUnplugged);
  Sleep(1500);
  EXPECT_EQ(microphone_.running_streams(), 1);
  EXPECT_THAT(log.events.Take(), Contains("refreshed"));

  headphones.SetState(standin::EndpointState::kUnplugged);
  EXPECT_EQ(OpenedSince().second, 1);
  EXPECT_EQ(speaker_.running_streams(), 1);
  EXPECT_THAT(log.events.Take(), Contains("refreshed"));
  engine_->RemoveAudioEngineNotify(&log);
}

// A device that comes is told to the listeners once, within a second, and leaves the running devices alone. The
// engine looks once a second, so devices that come within the same second are told together.
TEST_F(Peripherals, ANewDeviceIsToldOnceAndChangesNothing) {
  EventLog log;
  CaptureSink sink;
  RenderSource source(Sine(440, kRateHz));
  const auto streams = std::pair(StartCapture(sink), StartRender(source));
  engine_->Start(kFeatureCommon);
  OpenedSince();
  engine_->AddAudioEngineNotify(&log);
  sound_.Add(standin::Microphone(L"USB microphone", kRateHz));
  Sleep(200);
  sound_.Add(standin::Speaker(L"USB speaker", kRateHz));
  EXPECT_EQ(OpenedSince(), std::pair(0, 0));
  EXPECT_THAT(log.events.Take(), testing::ElementsAre("refreshed"));
  EXPECT_EQ(engine_->GetRecordingDeviceNameList().size(), 3u);
  engine_->RemoveAudioEngineNotify(&log);
}

// What the device layer reports of its streams reaches the listeners as a state of their own.
TEST_F(Peripherals, StreamReportsReachTheListenersAsStates) {
  EventLog log;
  engine_->AddAudioEngineNotify(&log);
  const std::pair<std::function<void()>, const char*> reports[] = {
      {[] { Core().OnCaptureError(-6); }, "recording 4"}, {[] { Core().OnCaptureError(-3); }, "recording 1"},
      {[] { Core().OnCaptureError(-2); }, "recording 1"}, {[] { Core().OnCaptureError(0); }, "recording 0"},
      {[] { Core().OnRenderError(-6); }, "playout 4"},    {[] { Core().OnRenderError(-1); }, "playout 1"},
      {[] { Core().OnRenderError(0); }, "playout 0"},     {[] { Core().OnRecordPermission(false); }, "recording 3"},
  };
  for (const auto& [report, state] : reports) {
    report();
    EXPECT_THAT(log.events.Take(), testing::ElementsAre(state));
  }
  Core().OnRecordPermission(true);
  EXPECT_THAT(log.events.Take(), testing::ElementsAre());
  engine_->RemoveAudioEngineNotify(&log);
}

// A new default that playout does not follow leaves the playout alone, but the loopback, which listens to the
// system's default, starts again.
TEST_F(Peripherals, ANewDefaultSpeakerRestartsOnlyTheLoopbackOfAChosenOne) {
  standin::Endpoint& headphones = sound_.Add(standin::Speaker(L"Headphones", kRateHz));
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  engine_->ResetPlayoutDevice(speaker_.id().c_str());
  engine_->SetRecordfromRenderDevice(true);
  OpenedSince();
  const LogCapture log;
  headphones.MakeDefault();
  Sleep(1500);
  EXPECT_EQ(speaker_.running_streams(), 2);
  EXPECT_EQ(log.Count("record from render device restart"), 1);
  EXPECT_EQ(log.Count("CheckIfNeedResetPlayorRecord reset playout"), 0);
}

// Choosing the device that is already chosen changes nothing; another one reopens that direction alone.
TEST_F(Peripherals, OnlyANewChoiceOfDeviceReopensIt) {
  CaptureSink sink;
  RenderSource source(Sine(440, kRateHz));
  const auto streams = std::pair(StartCapture(sink), StartRender(source));
  engine_->Start(kFeatureCommon);
  OpenedSince();
  struct Step {
    const wchar_t* recording;
    const wchar_t* playout;
    std::pair<int, int> opened;
  };
  const std::wstring microphone = microphone_.id(), speaker = speaker_.id();
  const Step steps[] = {
      {L"default", L"default", {0, 0}},   {microphone.c_str(), nullptr, {1, 0}}, {microphone.c_str(), nullptr, {0, 0}},
      {nullptr, speaker.c_str(), {0, 1}}, {nullptr, speaker.c_str(), {0, 0}},    {L"default", L"default", {1, 1}},
      {nullptr, nullptr, {0, 0}},
  };
  for (const Step& step : steps) {
    if (step.recording) engine_->ResetRecordingDevice(step.recording);
    if (step.playout) engine_->ResetPlayoutDevice(step.playout);
    EXPECT_EQ(OpenedSince(), step.opened);
  }
}

// The parameter text is read as far as its given length, and only when there is one.
TEST(Parameters, AreReadUpToTheirLength) {
  const standin::SimulatedTime time;
  const standin::SoundSystem sound;
  struct Case {
    const char* text;
    int32_t length;
    int32_t isandroid;  // Parsing puts back what the text does not name.
  };
  const Case cases[] = {
      {"eap->isandroid=57", 17, 57},
      {"eap->isandroid=57", 16, 5},
      {"eap->audiohdmode=2", 18, 1},
      {"eap->isandroid=57", 0, 1},
      {nullptr, 20, 1},
      {"eap->isandroid=57", -1, 1},
  };
  for (const Case& c : cases) {
    gEapParams.isandroid = 1;
    const Owned<IAudioEngine> engine(CreateAudioEngine("eap->isandroid=9", 16, nullptr, nullptr));
    EXPECT_EQ(gEapParams.isandroid, 9);
    const Owned<IAudioEngine> second(CreateAudioEngine(c.text, c.length, nullptr, nullptr));
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(gEapParams.isandroid, c.text && c.length >= 0 ? c.isandroid : 9) << c.text << ", " << c.length;
  }
}

}  // namespace
}  // namespace test
