// What the engine's operations answer, and what the values they set read back as.

#include <cmath>
#include <mutex>
#include <regex>

#include "support/engine_fixture.h"

namespace test {
namespace {

using namespace varadid;

using EngineApi = EngineFixture;

/// Halves away from zero.
int32_t RoundHalfAway(double x) { return x > 0 ? static_cast<int32_t>(x + 0.5) : static_cast<int32_t>(x - 0.5); }

// The rows run in order on one engine, so a later call sees what the earlier ones have set: the
// loudspeaker status is read at the end, after a row has set it to false.
TEST_F(EngineApi, AnswersEveryCallOnceTheDevicesAreThere) {
  struct Call {
    const char* name;
    std::function<bool(IAudioEngine&)> call;
    bool result;
  };
  const Call calls[] = {
      {"SetSpeakerVolume", [](IAudioEngine& e) { return e.SetSpeakerVolume(50); }, true},
      {"SetMicrophoneVolume", [](IAudioEngine& e) { return e.SetMicrophoneVolume(50); }, true},
      {"SetLoudspeakerStatus", [](IAudioEngine& e) { return e.SetLoudspeakerStatus(false); }, true},
      {"SetVirtualSpeakerVolume", [](IAudioEngine& e) { return e.SetVirtualSpeakerVolume(100); }, true},
      {"SetVirtualMicVolume", [](IAudioEngine& e) { return e.SetVirtualMicVolume(100); }, true},
      {"SetPlayBackModeOn", [](IAudioEngine& e) { return e.SetPlayBackModeOn(false); }, true},
      {"SetRecordfromRenderDevice", [](IAudioEngine& e) { return e.SetRecordfromRenderDevice(false); }, true},
      {"SetBuildInMicLocation", [](IAudioEngine& e) { return e.SetBuildInMicLocation(1); }, true},
      {"RecoverAudioMode", [](IAudioEngine& e) { return e.RecoverAudioMode(); }, true},
      {"SetLowLatencyMode", [](IAudioEngine& e) { return e.SetLowLatencyMode(false); }, true},
      {"ReservedSlot51", [](IAudioEngine& e) { return e.ReservedSlot51(1); }, false},
      {"StopAudioSaver", [](IAudioEngine& e) { return e.StopAudioSaver(); }, true},
      {"StopPlaybackAudioRecord", [](IAudioEngine& e) { return e.StopPlaybackAudioRecord(); }, true},
      {"IsInPhoneCall", [](IAudioEngine& e) { return e.IsInPhoneCall(); }, false},
      {"GetLoudspeakerStatus", [](IAudioEngine& e) { return e.GetLoudspeakerStatus(); }, false},
  };
  engine_->Start(kFeatureCommon);
  for (const Call& c : calls) EXPECT_EQ(c.call(*engine_), c.result) << c.name;
  // A free function, which takes no engine; here it has to answer -1 even though an engine is
  // running.
  EXPECT_EQ(SetAndroidAudioDeviceObjects(1, 2, 3, true), -1);
}

TEST_F(EngineApi, SwitchesAndMutesReadBackAsSet) {
  using Set = void (IAudioEngine::*)(bool);
  using Get = bool (IAudioEngine::*)();
  // The rows marked as direct use another setter with the same getter, so both setters must move
  // the one switch that is read back.
  const std::tuple<const char*, Set, Get> switches[] = {
      {"echo", &IAudioEngine::SetAECEnabled, &IAudioEngine::IsAECEnabled},
      {"noise", &IAudioEngine::SetDenoiseEnabled, &IAudioEngine::IsDenoiseEnabled},
      {"gain", &IAudioEngine::SetAGCEnabled, &IAudioEngine::IsAGCEnabled},
      {"echo, directly", &IAudioEngine::EnableEchoCancellation, &IAudioEngine::IsAECEnabled},
      {"noise, directly", &IAudioEngine::EnableNoiseSuppression, &IAudioEngine::IsDenoiseEnabled},
      {"gain, directly", &IAudioEngine::EnableAutoGainControl, &IAudioEngine::IsAGCEnabled},
      {"input mute", &IAudioEngine::SetInputMute, &IAudioEngine::GetInputMute},
      {"output mute", &IAudioEngine::SetOutputMute, &IAudioEngine::GetOutputMute},
  };
  for (const auto& [name, set, get] : switches) {
    // The repeated true would catch a setter that merely toggles. Ending on false means that the
    // direct setters, which come later, find their switch off and have to turn it on themselves.
    for (const bool on : {true, true, false, true, false}) {
      (engine_.get()->*set)(on);
      EXPECT_EQ((engine_.get()->*get)(), on) << name;
    }
  }
  // Kept out of the table because this setter returns a bool and does not fit the Set type.
  for (const bool on : {true, false}) {
    EXPECT_TRUE(engine_->SetPlayBackModeOn(on));
    EXPECT_EQ(engine_->IsPlayBackModeOn(), on);
  }
}

// The virtual stages keep their own gain whether or not they act, and report it in percent.
TEST_F(EngineApi, TheVirtualStagesReportTheirGain) {
  // The row with 30 is switched off and must still read 30, and 150 must not be cut to 100.
  for (const auto& [enable, percent] : {std::pair{true, 150}, {false, 30}, {true, 0}, {true, 100}}) {
    engine_->SetKalaokVolume(enable, percent);
    EXPECT_EQ(engine_->GetKalaokVolume(), static_cast<uint32_t>(percent));

    engine_->SetMicrophoneBoost(enable, /*on_device=*/false, percent);
    // The starting values are wrong on purpose: enabled is the opposite of what is expected and no
    // row uses -7, so a getter that writes nothing fails.
    bool enabled = !enable, available = false;
    int32_t scale = -7;
    engine_->GetMicrophoneBoost(&enabled, &available, &scale, /*of_virtual_volume=*/true);
    EXPECT_EQ(enabled, enable);
    EXPECT_EQ(scale, percent);
  }
  // The caller may pass null for the results it does not want, here all three, for the virtual
  // stage and for the device.
  engine_->GetMicrophoneBoost(nullptr, nullptr, nullptr, true);
  engine_->GetMicrophoneBoost(nullptr, nullptr, nullptr, false);
}

// The device's own boost has no scale: -1 while it is on.
TEST(EngineBoost, TheDeviceBoostIsReportedWithoutAScale) {
  // Builds its own sound system instead of using the fixture, because the microphone needs a boost
  // among its level parts. The engine is declared last, so it is destroyed before the devices and
  // the clock.
  const standin::SimulatedTime time;
  standin::SoundSystem sound;
  sound.Add(standin::Speaker(L"Speakers"));
  standin::EndpointConfig config = standin::Microphone(L"Microphone");
  config.level_parts = {{L"volume"}, {L"microphone boost", 0, 30}};
  sound.Add(config);
  const Owned<IAudioEngine> engine(CreateAudioEngine(nullptr, 0, nullptr, nullptr));
  // The opposite of the three answers expected below, so that each has to be written by the call.
  bool enabled = true, available = false;
  int32_t scale = 5;
  engine->GetMicrophoneBoost(&enabled, &available, &scale, false);
  EXPECT_TRUE(available);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(scale, 0);
  for (const bool on : {true, false, true}) {
    engine->SetMicrophoneBoost(on, /*on_device=*/true, 100);
    engine->GetMicrophoneBoost(&enabled, &available, &scale, false);
    EXPECT_EQ(enabled, on);
    EXPECT_EQ(scale, on ? -1 : 0);
    // Sets the virtual stage to the opposite of the device's boost. With on true, the virtual
    // stage is switched off and the device must still report that its boost is on.
    engine->SetMicrophoneBoost(!on, /*on_device=*/false, 100);
    engine->GetMicrophoneBoost(&enabled, &available, &scale, false);
    EXPECT_EQ(enabled, on) << "the virtual stage alone";
  }
}

// A percentage of the device's range, rounded half away from zero both ways.
TEST_F(EngineApi, VolumesArePercentagesOfTheDevicesRange) {
  engine_->Start(kFeatureCommon);
  const uint32_t speaker_span = engine_->GetSpeakerVolumeRange();
  // With a span of 0 the expected output volumes below would all be 0 and would prove nothing.
  ASSERT_GT(speaker_span, 0u);
  for (const int percent : {0, 1, 33, 50, 99, 100}) {
    SCOPED_TRACE(percent);
    engine_->SetOutputVolume(percent);
    engine_->SetInputVolume(percent);
    // Gives the new volumes time to reach the devices before they are read back.
    Sleep(200);
    // Output is read in the device's own steps. With a span of 255, 33 percent is 84.15 and reads
    // 84, while 50 percent is 127.5 and reads 128.
    EXPECT_EQ(engine_->GetOutputVolume(), static_cast<uint32_t>(RoundHalfAway(speaker_span * percent / 100.0)));
    EXPECT_EQ(engine_->GetSpeakerVolume(), engine_->GetOutputVolume());
    // Input, unlike output, reads back as the percentage that was set.
    EXPECT_EQ(engine_->GetInputVolume(), percent);
    EXPECT_NEAR(microphone_.volume(), percent / 100.0, 0.01);
  }
}

// There is one raw-audio listener: a null one changes nothing, and any other removes it.
TEST_F(EngineApi, TheRawAudioListenerIsReplacedAndRemovedWhoeverAsks) {
  // These are destroyed before the fixture's engine, so the test must not end with one of them
  // still set as the listener.
  TapCounter first, second, stranger;
  // Reads the count and sets it to zero in one atomic step, so each call tells what has arrived
  // since the last.
  const auto heard = [](TapCounter& taps) { return taps.blocks[0].exchange(0); };
  engine_->Start(kFeatureCommon);
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  engine_->setlistener(&first);
  engine_->setlistener(nullptr);
  engine_->Removelistener(nullptr);
  Sleep(500);
  EXPECT_GT(heard(first), 10);
  engine_->setlistener(&second);
  // Drops the blocks that the first listener counted before it was replaced; the next reading then
  // covers just the time after.
  heard(first);
  Sleep(500);
  EXPECT_EQ(heard(first), 0);
  EXPECT_GT(heard(second), 10);
  // This one was never set, yet the second listener is the one that must fall silent.
  engine_->Removelistener(&stranger);
  heard(second);
  Sleep(500);
  EXPECT_EQ(heard(second) + heard(stranger), 0);
}

// The first callback given is kept for the life of the process, and hears every line with its time.
TEST(EngineLog, TheFirstCallbackHearsTheEngineForGood) {
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  static Heard* const heard = new Heard;  // The callback outlives the test.
  const standin::SimulatedTime time;
  const standin::SoundSystem sound;
  // The lambda reaches the lines through a static pointer and so needs no capture. The lock is
  // there because lines may come from more than one thread.
  const Owned<IAudioEngine> first(CreateAudioEngine(nullptr, 0, nullptr, [](const char* line) {
    const std::lock_guard lock(heard->mutex);
    heard->lines.emplace_back(line);
  }));
  // This callback discards what it is given. The line about this engine's creation must still
  // reach the first one, which is why two are counted below.
  const Owned<IAudioEngine> second(CreateAudioEngine(nullptr, 0, nullptr, [](const char*) {}));
  // Declared after both engines, so it is released before they are destroyed. If it were still
  // held, a line logged during their destruction would wait for it forever.
  const std::lock_guard lock(heard->mutex);
  // Date, time to the millisecond, two spaces, a number, and then the message, which ends in a
  // number of its own.
  const std::regex created(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  \d+ CreateAudioEngine: \d+)");
  EXPECT_EQ(
      std::ranges::count_if(heard->lines, [&](const std::string& line) { return std::regex_search(line, created); }),
      2);
}

}  // namespace
}  // namespace test
