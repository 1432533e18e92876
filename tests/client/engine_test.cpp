// The engine's life, its scenarios, and its dealings with the devices.

#include "support/engine_fixture.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;
using testing::ElementsAre;
using testing::IsEmpty;

using Engine = EngineFixture;

// Makes an engine without the fixture, for tests that decide themselves when the first engine
// comes and the last one goes.
Owned<IAudioEngine> NewEngine() { return Owned<IAudioEngine>(CreateAudioEngine(nullptr, 0, nullptr, nullptr)); }

TEST(EngineLife, EnginesShareOneCoreAndTheLastLeavesNothingBehind) {
  for (const bool has_devices : {true, false}) {
    // Time and sound system are made anew for each round and before the engines, so they outlive
    // them.
    const standin::SimulatedTime time;
    standin::SoundSystem sound;
    if (has_devices) {
      sound.Add(standin::Speaker(L"Speakers"));
      sound.Add(standin::Microphone(L"Microphone"));
    }
    // Counted with the devices in place but before any engine exists, so the comparison at the end
    // sees only what the engines left.
    const auto objects_before = standin::LiveObjects();
    EventLog log;
    auto first = NewEngine(), second = NewEngine();
    EXPECT_EQ(standin::NamedThreads().count("CAudioCore.Thread"), 1);
    second->AddAudioEngineNotify(&log);
    // Set through the first engine and read below through the second, after the first has gone:
    // the setting belongs to the shared core.
    first->SetAECEnabled(true);
    first->Start(kFeatureVOIP);
    // The engine that called Start goes at once. The start must still take effect, and its events
    // must reach the listener that was added through the other engine.
    first.reset();
    Sleep(3000);
    EXPECT_TRUE(second->IsAECEnabled());
    EXPECT_THAT(log.events.Take(),
                has_devices ? ElementsAre("playout 0", "recording 0") : ElementsAre("playout 4", "recording 4"));
    second.reset();
    // Checked with no wait, so destroying the last engine has to see its threads out before it
    // returns.
    EXPECT_THAT(standin::NamedThreads(), IsEmpty());
    EXPECT_EQ(standin::LiveObjects(), objects_before);
  }
}

TEST(EngineLife, ADriverThatHangsDoesNotHoldTheCreationForEver) {
  const standin::SimulatedTime time;
  standin::SoundSystem sound;
  const standin::ScopedBlock hang("CoCreateInstance");
  const auto engine = NewEngine();
  // Creation gives up after 10 s and still returns an engine. The calls below must then return at
  // once with a failure or a zero, not wait for the driver.
  EXPECT_NEAR(time.ElapsedMs(), 10000, 100);
  EXPECT_FALSE(engine->SetSpeakerVolume(50));
  EXPECT_FALSE(engine->SetMicrophoneVolume(50));
  EXPECT_EQ(engine->GetSpeakerVolume(), 0u);
  EXPECT_EQ(engine->GetSpeakerVolumeRange(), 0u);
  EXPECT_EQ(engine->GetInputVolume(), 0);
  EXPECT_EQ(engine->GetPlayoutDeviceNames().size(), 1);
  engine->SetMicrophoneBoost(true, true, 100);
  // Needed before the scope ends: the engine is declared after the block and so is destroyed
  // first, while the driver call would still be hanging.
  hang.Release();
}

TEST_F(Engine, EachScenarioRunsTheDevicesThatItsStreamsNeed) {
  struct Case {
    AudioEngineFeature feature;
    // Whether the microphone and the speaker run without streams, with both kinds, and when those have gone again.
    std::pair<int, int> before, during, after;
  };
  // Each pair is microphone, then speaker. kFeatureCommon, for instance, runs the speaker alone,
  // adds the microphone while there is a capture stream, and drops it again afterwards;
  // kFeatureSpeechMsg starts with neither and keeps both.
  const Case cases[] = {
      {kFeatureVOIP, {1, 1}, {1, 1}, {1, 1}},      {kFeatureCommon, {0, 1}, {1, 1}, {0, 1}},
      {kFeatureSpeechMsg, {0, 0}, {1, 1}, {1, 1}}, {kFeatureLiveBroadcast, {0, 0}, {1, 1}, {0, 1}},
      {kFeatureHDVOIP, {1, 1}, {1, 1}, {1, 1}},
  };
  // Waits 200 ms before it reads, so each call also moves the time on; the 30 s count below
  // includes these waits.
  const auto running = [this] {
    Sleep(200);
    return std::pair(microphone_.running_streams(), speaker_.running_streams());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    engine_->Start(c.feature);
    EXPECT_EQ(running(), c.before);
    {
      // The sink and the source are declared before the streams that use them, so the streams go
      // first.
      CaptureSink sink;
      RenderSource source(Sine(440, kRateHz));
      const auto streams = std::pair(StartCapture(sink), StartRender(source));
      EXPECT_EQ(running(), c.during);
    }
    EXPECT_EQ(running(), c.after);
    engine_->Stop();
    // The speaker lingers only if the microphone was off: after {0, 1} one speaker stream is left,
    // after {1, 1} none.
    EXPECT_EQ(running(), std::pair(0, 1 - c.after.first)) << "a speaker that ran alone lingers";
    Sleep(29500);
    // 200 + 29500 + 200 ms make 29.9 s since Stop; the next reading, at 30.1 s, must find the
    // speaker stopped. Both devices are then idle for the next case.
    EXPECT_EQ(running(), std::pair(0, 1 - c.after.first)) << "for 30 s";
    EXPECT_EQ(running(), std::pair(0, 0));
  }
}

TEST_F(Engine, StopReturnsToTheScenarioBefore) {
  // The second start of kFeatureVOIP adds no step to go back: a single Stop leads straight to
  // kFeatureCommon.
  for (const auto feature : {kFeatureCommon, kFeatureVOIP, kFeatureVOIP}) engine_->Start(feature);
  EXPECT_EQ(GetAudioEngineFeature(), kFeatureVOIP);
  engine_->Stop();
  Sleep(200);
  EXPECT_EQ(GetAudioEngineFeature(), kFeatureCommon);
  EXPECT_EQ(speaker_.running_streams(), 1);
}

TEST_F(Engine, AStalledCaptureIsRestarted) {
  const LogCapture log;
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  engine_->Start(kFeatureCommon);
  Sleep(2000);
  microphone_.SetStalled(true);  // The capture thread gives up, and stays gone when the driver recovers.
  Sleep(2000);
  microphone_.SetStalled(false);
  // Throws away what came before and during the stall, so the last check sees only audio from the
  // restarted capture.
  sink.audio.Take();
  Sleep(6000);
  EXPECT_TRUE(log.Contains("try reactivate record"));
  EXPECT_THAT(sink.audio.Take(), testing::Not(IsEmpty()));
}

TEST_F(Engine, PlayoutFollowsTheDefaultDeviceUntilOneIsChosen) {
  EventLog log;
  engine_->AddAudioEngineNotify(&log);
  engine_->Start(kFeatureCommon);
  standin::Endpoint& headphones = sound_.Add(standin::Speaker(L"Kopfhörer"));
  const auto playing_on = [&] {
    // Gives a change of device 1.5 s to take effect before the streams are counted.
    Sleep(1500);
    return std::pair(speaker_.running_streams(), headphones.running_streams());
  };
  EXPECT_EQ(playing_on(), std::pair(1, 0));

  // Drops the events of the start, so that the exact list below holds only those of the switch.
  log.events.Take();
  headphones.MakeDefault();
  EXPECT_EQ(playing_on(), std::pair(0, 1));
  EXPECT_THAT(log.events.Take(), ElementsAre("refreshed", "playout 0"));

  engine_->ResetPlayoutDevice(headphones.id().c_str());
  // A null id does not undo the choice: the default moves to the speaker next, and the playout
  // stays on the headphones.
  engine_->ResetPlayoutDevice(nullptr);
  Sleep(200);
  speaker_.MakeDefault();
  EXPECT_EQ(playing_on(), std::pair(0, 1));

  // A chosen device that goes away is not waited for; the playout falls back to the speaker, the
  // default by now.
  headphones.SetState(standin::EndpointState::kUnplugged);
  EXPECT_EQ(playing_on(), std::pair(1, 0));
  engine_->RemoveAudioEngineNotify(&log);
}

TEST_F(Engine, ListsTheDevicesBehindTheDefaultOne) {
  const AudioDeviceRecordList records = engine_->GetRecordingDeviceNameList();
  ASSERT_EQ(records.size(), 2);
  EXPECT_STREQ(records[0].id, L"default");
  EXPECT_EQ(records[1].id, microphone_.id());
  EXPECT_STREQ(records[1].name, L"Microphone");

  // A name or an id that does not fit is cut, and still ends.
  const std::wstring long_name(600, L'm'), long_id = L"{capture}.{" + std::wstring(590, L'9') + L"}";
  standin::EndpointConfig config = standin::Microphone(long_name);
  config.id = long_id;
  sound_.Add(config);
  const AudioDeviceRecordList more = engine_->GetRecordingDeviceNameList();
  ASSERT_EQ(more.size(), 3);
  // The text field keeps its last place for the terminating null, so at most kTextLength - 1
  // characters of the 600 survive.
  EXPECT_EQ(more[2].name, long_name.substr(0, AudioDeviceRecord::kTextLength - 1));
  EXPECT_EQ(more[2].id, long_id.substr(0, AudioDeviceRecord::kTextLength - 1));
  EXPECT_EQ(more[1].id, microphone_.id());

  int32_t count = 0;
  // The "/0" marks are a slash and a digit in the text, not null characters. Each device gives its
  // id and then its name, each followed by a mark, and one more mark ends the list.
  EXPECT_EQ(engine_->GetPlayoutDeviceList(&count),
            L"default /0 主声音驱动程序 /0 " + speaker_.id() + L" /0 Speakers /0 /0");
  EXPECT_EQ(count, 2);
}

TEST_F(Engine, VolumesReachTheDevicesUnlessTheyAreNoPercentage) {
  engine_->Start(kFeatureVOIP);
  // Only 40 is taken; after 101 and -1 each volume must still be at 40.
  for (const int percent : {40, 101, -1}) {
    engine_->SetInputVolume(percent);
    engine_->SetOutputVolume(percent);
    Sleep(200);
    EXPECT_EQ(engine_->GetInputVolume(), 40);
    EXPECT_NEAR(microphone_.volume(), 0.4, 0.01);
    // Read in steps of the speaker's range rather than in percent, so 40 % may be off by one step
    // through rounding.
    EXPECT_NEAR(engine_->GetOutputVolume(), 0.4 * engine_->GetSpeakerVolumeRange(), 1);
  }
}

// Someone else may have moved the volumes meanwhile; a broadcast puts the engine's back when it starts each device.
TEST_F(Engine, ABroadcastSetsTheVolumesAgainWhenItStartsTheDevices) {
  engine_->SetInputVolume(40);
  engine_->SetOutputVolume(40);
  for (const auto& [feature, restored] : {std::pair{kFeatureCommon, false}, {kFeatureLiveBroadcast, true}}) {
    SCOPED_TRACE(feature);
    engine_->Start(feature);
    Sleep(200);
    // Moved behind the engine's back after Start but before the streams, whose coming starts the
    // devices for a broadcast.
    microphone_.SetVolume(0.9f);
    speaker_.SetSessionVolume(0.9f);
    CaptureSink sink;
    RenderSource source(Sine(440, kRateHz));
    const auto streams = std::pair(StartCapture(sink), StartRender(source));
    Sleep(200);
    // Makes sure that both devices run, so the volumes below are those after a device start.
    EXPECT_EQ(microphone_.running_streams() + speaker_.running_streams(), 2);
    EXPECT_NEAR(microphone_.volume(), restored ? 0.4 : 0.9, 0.01);
    EXPECT_NEAR(speaker_.session_volume(), restored ? 0.4 : 0.9, 0.01);
    engine_->Stop();
  }
}

// The capture's report gives the virtual volume last set on it, whether it was the microphone's or the karaoke
// loopback's.
TEST_F(Engine, TheCapturesReportGivesTheKaraokeVolumeSetLast) {
  engine_->SetVirtualMicVolume(70);
  engine_->SetKalaokVolume(true, 40);
  engine_->Start(kFeatureCommon);
  // The report takes a sample every 2 s, so 2.5 s give the single one that "size:1" stands for.
  Sleep(2500);
  const Owned<IAudioStaticsReq> request(engine_->CreateAudioStaticsReq());
  // Id 0 is the engine's own capture and 1 its own playout, which is why the first render stream
  // has id 2.
  ASSERT_EQ(engine_->RequestStaticsV3(0, request.get(), nullptr, 0), 0);
  int32_t length = 0;
  const uint8_t* text = request->GetData(&length);
  // Built from the length, so the text need not end with a null.
  const std::string json(text, text + length);
  EXPECT_THAT(json, testing::HasSubstr("\"a_record_virtual_volume_setting\":\t\"size:1,k2:40\""));
}

TEST_F(Engine, ReportsOnItsStreamsAndLogsItsState) {
  const LogCapture log;
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  EXPECT_EQ(render->GetId(), 2);
  render->SetVolume(80);
  engine_->SetVirtualSpeakerVolume(150);
  engine_->SetVirtualMicVolume(70);
  engine_->Start(kFeatureVOIP);
  // Long enough for ten samples at 2 s each, one 20 s report and two 10 s reports, with half a
  // second to spare.
  Sleep(20500);

  const Owned<IAudioStaticsReq> request(engine_->CreateAudioStaticsReq());
  ASSERT_EQ(engine_->RequestStaticsV3(render->GetId(), request.get(), nullptr, 0), 0);
  int32_t length = 0;
  const uint8_t* text = request->GetData(&length);
  const std::string json(text, text + length);
  // The newest sample comes first, so the list ends with k4 and k2. Each counts 200 blocks: 2 s at
  // 10 ms a block.
  EXPECT_THAT(json, testing::ContainsRegex("\"a_render_frames\":\t\"size:10,[^\"]*,k4:200,k2:200\""));
  EXPECT_THAT(json, testing::ContainsRegex("\"a_render_stream_volume_setting\":\t\"size:10,k20:80,"));
  // The stream count is sampled half as often, every 4 s, hence five samples in the same time.
  EXPECT_THAT(json, testing::ContainsRegex("\"a_render_stm_cnt\":\t\"size:5,k20:1,"));
  // The engine's own capture and playout have reports of their own, with the virtual volume set for each.
  for (const auto& [id, frames, volume] :
       {std::tuple<uint64_t, std::string, std::string>{0, "a_cap_frames",
                                                       "a_record_virtual_volume_setting\":\t\"size:10,k20:70,"},
        {1, "a_render_frames", "a_play_virtual_volume_setting\":\t\"size:10,k20:150,"}}) {
    const Owned<IAudioStaticsReq> own(engine_->CreateAudioStaticsReq());
    ASSERT_EQ(engine_->RequestStaticsV3(id, own.get(), nullptr, 0), 0) << id;
    const uint8_t* own_text = own->GetData(&length);
    const std::string own_json(own_text, own_text + length);
    EXPECT_THAT(own_json, testing::ContainsRegex("\"" + frames + "\":\t\"size:10,[^\"]*,k4:200,k2:200\""));
    EXPECT_THAT(own_json, testing::HasSubstr(volume));
  }
  EXPECT_EQ(log.Count("global staitcs report in last 20s"), 1);
  EXPECT_EQ(log.Count("max elapses staitcs report in last 10s"), 2);
  // The engine's device module is its first, and the device layer's traces name it.
  int traces = 0;
  for (const std::string& line : log.Lines()) {
    if (!line.starts_with("TRACE: ")) continue;
    ++traces;
    EXPECT_THAT(line, testing::EndsWith(", 1]"));
  }
  // Without this the loop above would also pass if no trace had been logged.
  EXPECT_GT(traces, 0);
}

}  // namespace
}  // namespace test
