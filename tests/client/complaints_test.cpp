// What users of Windows audio libraries complain of most.

#include <objbase.h>

#include "support/engine_fixture.h"
#include "support/thread.h"

namespace test {
namespace {

using namespace varadid;
using standin::EndpointState;

// Plays out device losses, late threads and awkward formats on simulated devices, in simulated
// time. The fixture's engine is dropped at once; the tests then arrange the devices and make
// engines of their own through StartEngine, often one for each round of a loop. Whether sound gets
// through is mostly asked of CapturesAndPlays, which opens a new capture and a new render and
// looks for their tones. When a test ends, its last engine is destroyed and the live objects must
// be the same as before it began.
class Complaints : public EngineFixture {
 protected:
  Complaints() {
    // Must come before the count: objects of a live engine would otherwise be part of the
    // baseline, and the comparison at the end would fail.
    engine_.reset();
    objects_before_ = standin::LiveObjects();
    microphone_.SetSignal(Tone(400));
  }
  ~Complaints() override {
    engine_.reset();
    EXPECT_EQ(standin::LiveObjects(), objects_before_);
  }

  void StartEngine(AudioEngineFeature feature) {
    engine_.reset(CreateAudioEngine(nullptr, 0, nullptr, nullptr));
    engine_->Start(feature);
  }

  /// Whether a new capture hears the microphone, and whether a new render reaches the speaker.
  std::pair<bool, bool> CapturesAndPlays() {
    // The sink and the source are declared before the capture and the render that use them, and so
    // outlive them.
    CaptureSink sink;
    RenderSource source(Sine(1000, kRateHz, 1, 5000));
    const auto capture = StartCapture(sink);
    const auto render = StartRender(source);
    Sleep(1000);
    // The sine has an amplitude of 5000, so a tone may lose up to a tenth; an empty recording
    // counts as not heard.
    const auto holds = [](const Pcm& pcm, double hz) { return !pcm.empty() && Amplitude(pcm, hz) > 4500; };
    return {holds(CapturedNext(sink), 400), holds(PlayedNext(), 1000)};
  }

  // Counts by name, so that a mismatch shows which kind of object was left behind.
  std::map<std::string, int> objects_before_;
};

TEST_F(Complaints, StopAndDestroyReturnPromptlyWhileTheDevicesAreGone) {
  // Before the devices are opened, while they run, and before and after the engine has noticed.
  for (const auto& [running_ms, gone_ms] : {std::pair{0, 0}, {0, 100}, {200, 0}, {200, 20}, {200, 600}, {200, 1500}}) {
    for (const bool stops_first : {false, true}) {
      StartEngine(kFeatureVOIP);
      engine_->StartKalaok();
      Sleep(running_ms);
      speaker_.Remove();
      microphone_.Remove();
      Sleep(gone_ms);

      const int64_t start_ms = time_.ElapsedMs();
      // In the other rounds the destructor alone has to end the streams within the same time.
      if (stops_first) engine_->Stop();
      engine_.reset();
      EXPECT_LT(time_.ElapsedMs() - start_ms, 300) << running_ms << ", " << gone_ms;
      // The rounds share the fixture's endpoints, so both must be back before the next engine
      // starts.
      speaker_.SetState(EndpointState::kActive);
      microphone_.SetState(EndpointState::kActive);
    }
  }
}

TEST_F(Complaints, StopAndDestroyWaitForADeviceThreadThatHasNotBegun) {
  // The thread is held at one of two points: as it sets up COM, or as it is about to start a
  // stream.
  for (const char* first_call : {"CoInitializeEx", "IAudioClient::Start"}) {
    for (const DWORD late_ms : {10, 1500, 10000}) {
      StartEngine(kFeatureVOIP);
      engine_->StartKalaok();
      // Declared before the thread that releases it, because that thread's function refers to it.
      const standin::ScopedBlock late(first_call);
      ASSERT_TRUE(late.WaitUntilReached(100));
      const Thread releaser([&] { Sleep(late_ms), late.Release(); });

      const int64_t start_ms = time_.ElapsedMs();
      engine_->Stop();
      engine_.reset();
      // Allows from late_ms to late_ms + 300: for 1500 that is 1500 to 1800 ms. Returning sooner
      // would mean that the held thread was not waited for.
      EXPECT_NEAR(time_.ElapsedMs() - start_ms, late_ms + 150, 150) << first_call;
      EXPECT_EQ(speaker_.running_streams() + microphone_.running_streams(), 0);
    }
  }
}

TEST_F(Complaints, StreamsStopBeforeTheirThreadsHaveBegun) {
  StartEngine(kFeatureVOIP);
  Wire wire(kAudioCodecSpeech);
  const Owned<IAudioChannel> channel(engine_->CreateAudioChannel());
  const int64_t start_ms = time_.ElapsedMs();
  ASSERT_TRUE(channel->StartPacker(&wire, kAudioCodecSpeech));
  channel->StopPacker();
  ASSERT_TRUE(channel->StartPlayer(&wire, 1, false));
  channel->StopPlayer(1);
  // One limit for both pairs of calls together, too short for either stop to wait long for its
  // thread.
  EXPECT_LT(time_.ElapsedMs() - start_ms, 20);
}

TEST_F(Complaints, OneDirectionWorksWithoutTheOtherDeviceWhichJoinsWhenItComes) {
  for (standin::Endpoint* missing : {&microphone_, &speaker_}) {
    missing->Remove();
    StartEngine(kFeatureCommon);
    // The pair is capture, then playout: without the microphone it must be false, true, and
    // without the speaker true, false.
    EXPECT_EQ(CapturesAndPlays(), std::pair(missing != &microphone_, missing != &speaker_));
    missing->SetState(EndpointState::kActive);
    // The same engine is still running, without a restart, so it must have picked up the returned
    // device by itself.
    EXPECT_EQ(CapturesAndPlays(), std::pair(true, true));
    engine_.reset();
  }
}

TEST_F(Complaints, ARestartFindsTheDevicesThatTheSystemOnceFailedToGive) {
  for (const bool at_creation : {false, true}) {
    // In this round the engine starts with its devices in order and the fault comes while it runs;
    // in the other it meets the fault from the start.
    if (!at_creation) StartEngine(kFeatureVOIP);
    {
      const standin::ScopedFault fault("IMMDeviceEnumerator::GetDefaultAudioEndpoint", E_FAIL);
      if (at_creation) StartEngine(kFeatureVOIP);
      Sleep(200);
    }
    // The fault ended with the block above, so this restart is the first one that can be given the
    // default devices.
    engine_->Stop();
    engine_->Start(kFeatureVOIP);
    EXPECT_EQ(CapturesAndPlays(), std::pair(true, true)) << at_creation;
    engine_.reset();
  }
}

// The system delivers no loopback packets at all while nothing plays.
TEST_F(Complaints, LoopbackKeepsThePaceWhileNothingPlays) {
  for (const AudioSourceType type : {kAudioSourceLoopback, kAudioSourceMicLoopback}) {
    StartEngine(kFeatureLiveBroadcast);
    engine_->SetAudioSourceType(type);
    engine_->SetRecordfromRenderDevice(true);
    CaptureSink sink;
    auto capture = StartCapture(sink);
    for (const bool plays : {false, true, false, true}) {
      speaker_.SetSignal(plays ? Tone(2500) : nullptr);
      // Silence is left to last six seconds before it is measured, while a tone has to be there
      // without a wait.
      Sleep(plays ? 0 : 6000);
      const Pcm captured = CapturedNext(sink);
      // A second of samples, within a fiftieth: silence has to be filled in at the pace of real
      // sound, neither left out nor piled up.
      ASSERT_NEAR(captured.size(), kRateHz, kRateHz / 50) << type << ", " << plays;
      EXPECT_NEAR(Amplitude(captured, 2500), plays ? 5000 : 0, 50) << type;
    }
    capture.reset();
    engine_.reset();
  }
}

TEST_F(Complaints, PacketsOf133FramesLoseNoSample) {
  const Pcm stereo = Counter(2 * kRateHz);
  for (auto config : {standin::Microphone(L"Odd", kRateHz), standin::Speaker(L"Odd", kRateHz)}) {
    const bool loopback = config.flow == standin::Flow::kRender;
    // 133 divides neither 441 nor 480, the frames in 10 ms at 44.1 and 48 kHz, so packets and such
    // blocks end at different places.
    config.packet_frames = {133};
    standin::Endpoint& endpoint = sound_.Add(config);
    endpoint.MakeDefault();
    StartEngine(kFeatureLiveBroadcast);
    engine_->SetAudioSourceType(loopback ? kAudioSourceLoopback : kAudioSourceMic);
    engine_->SetRecordfromRenderDevice(loopback);
    CaptureSink sink;
    auto capture = StartCapture(sink, 2);
    // The half second of silence lets the capture settle before the counter begins; it is trimmed
    // off before the two are compared sample for sample.
    endpoint.SetSignal(standin::Clip(Concat(Silence(2 * kRateHz, 0.5), stereo), 2));
    Sleep(2000);
    EXPECT_TRUE(Trimmed(sink.audio.Take()) == stereo) << loopback;
    capture.reset();
    engine_.reset();
  }
}

TEST_F(Complaints, TheCallerMayBeInEitherComApartmentAndStaysThere) {
  for (const DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK);
    StartEngine(kFeatureVOIP);
    EXPECT_EQ(CapturesAndPlays(), std::pair(true, true)) << model;
    EXPECT_EQ(engine_->GetPlayoutDeviceNames().size(), 2);
    EXPECT_EQ(engine_->GetSpeakerVolume(), 255);
    EXPECT_EQ(engine_->GetInputVolume(), 100);
    engine_.reset();

    // S_FALSE means that COM is still initialised on this thread in the same model. Had the engine
    // undone the caller's initialisation this would be S_OK, and a changed model would give
    // RPC_E_CHANGED_MODE. Both calls succeeded, so two CoUninitialize calls must balance them
    // before the next model is tried.
    EXPECT_EQ(CoInitializeEx(nullptr, model), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  }
}

}  // namespace
}  // namespace test
