/*
 * Runs the live delay tester on a simulated sound system whose room returns the speaker's sound to
 * the microphone at half strength after a chosen delay. A Sounder supplies the speech and collects
 * what returns, then works out delay and echo level from the two recordings. It serves as the
 * tester's sink and also sits inside Client, which stands for an ordinary user of the engine
 * before or after a test. Recordings are read only once the streams have been stopped.
 */
#include "diagnostics/live_delay_tester.h"

#include <gtest/gtest.h>
#include <ravoaudio/ravoaudio.h>
#include <standin/kernel.h>
#include <standin/sound_system.h>
#include <windows.h>
#include <new>

#include "core/streams/audio_capture.h"
#include "core/streams/audio_render.h"
#include "support/measures.h"
#include "support/speech.h"

namespace {

/// A size that this thread's `new (std::nothrow)` refuses, to stand for memory running out for one kind of object.
thread_local size_t refused_bytes = 0;

}  // namespace

// This replaces the non-throwing new of the whole test program. It matches by size alone, so any
// other object of the refused size fails too, but only on the thread that set the size. Other
// requests go to the ordinary new, with its exception turned into the null that callers of this
// form expect.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  if (bytes == refused_bytes) return nullptr;
  try {
    return ::operator new(bytes);
  } catch (...) {
    return nullptr;
  }
}

namespace varadid {
namespace {

using StartOperation = bool (IAudioDelayTest::*)(const char*, int, IAudioDelayTestSink*);

/// Plays speech, keeps the first channel of what comes back, and finds the one in the other.
class Sounder final : public IAudioDelayTestSink {
 public:
  void OnCapture(const int16_t* data, int frames, int bytes_per_frame, int channels, int sample_rate_hz) override {
    EXPECT_EQ(bytes_per_frame, 2 * channels);
    rate_hz = sample_rate_hz;
    for (int i = 0; i < frames; ++i) heard.push_back(data[i * channels]);
  }

  void OnRender(int frames, int bytes_per_frame, int channels, int sample_rate_hz, int16_t* buffer) override {
    EXPECT_EQ(bytes_per_frame, 2 * channels);
    // The speech is made on the first call because the rate is not known earlier. It stays empty
    // if sound is never asked for, which the stalled microphone test relies on.
    if (played.empty()) played = test::Speech(sample_rate_hz, 6);
    // All channels get the same sample, and the six seconds of speech start over when they run
    // out.
    for (int i = 0; i < frames; ++i) std::fill_n(buffer + i * channels, channels, played[position_++ % played.size()]);
  }

  double DelayMs() const {
    // The first second played is searched for in what was heard, and the lag in samples becomes
    // milliseconds: 1,968 samples at 16 kHz are 123 ms.
    return 1000.0 * test::FindLag(test::Between(played, rate_hz, 0, 1), heard, rate_hz / 3) / rate_hz;
  }

  /// How much weaker the speech comes back, once echo control has had time to adapt.
  double EchoDb() const {
    return test::GainDb(test::Between(played, rate_hz, 3, 5), test::Between(heard, rate_hz, 3, 5));
  }

  int rate_hz = 0;
  test::Pcm played;
  test::Pcm heard;

 private:
  size_t position_ = 0;
};

/// An ordinary client of the engine, which plays and listens through a Sounder.
class Client final : public IAudioCaptureNotify, public IAudioRenderNotify {
 public:
  // The streams get a pointer to this object and start at once, and there is no destructor to end
  // them, so Stop has to be called before the client goes away.
  explicit Client(IAudioEngine& engine) : capture_(engine.CreateAudioCapture()), render_(engine.CreateAudioRender()) {
    capture_->SetFormat(16000, 1, 16);
    capture_->Start(this);
    render_->Open(16000, 1, 16, 0);
    render_->Start(this);
  }

  void Stop() {
    capture_->Destroy();
    render_->Destroy();
  }

  bool OnCaptureAudioData(const void* pcm, int bytes, int, int) override {
    // The stream is 16-bit mono, so half the byte count is the number of frames.
    sounder.OnCapture(static_cast<const int16_t*>(pcm), bytes / 2, 2, 1, 16000);
    return true;
  }
  bool OnRenderAudioData(void* buffer, int bytes, int, int) override {
    sounder.OnRender(bytes / 2, 2, 1, 16000, static_cast<int16_t*>(buffer));
    return true;
  }
  void GetAudioFormat(int*, int*) override {}
  bool OnVolumeVisNotify(int*) override { return true; }

  Sounder sounder;

 private:
  IAudioCapture* const capture_;
  IAudioRender* const render_;
};

class LiveDelayTest : public testing::Test {
 protected:
  // The tester is released in the destructor's body, before the members are destroyed, so the
  // simulated devices and clock are still there while it shuts down.
  ~LiveDelayTest() override { tester_->Release(); }

  Sounder Sound(StartOperation start, double room_delay_ms, DWORD time_ms) {
    microphone_.SetRoom(speaker_, {.delay_ms = room_delay_ms, .impulse_response = {0.5f}});
    Sounder sounder;
    EXPECT_TRUE((tester_->*start)(nullptr, 0, &sounder));
    IAudioEngine* const engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(engine->GetLoudspeakerStatus()) << "the test plays over the loudspeaker";
    engine->Destroy();
    Sleep(time_ms);
    // This one call also ends the transport modes and the 32 kHz hook, whichever start was used.
    // It comes before the return because the tester holds a pointer to the local Sounder until
    // then.
    tester_->StopHook16k();
    return sounder;
  }

  const standin::SimulatedTime time_;
  standin::SoundSystem sound_;
  standin::Endpoint& speaker_ = sound_.Add(standin::Speaker(L"Speakers"));
  standin::Endpoint& microphone_ = sound_.Add(standin::Microphone(L"Microphone"));
  IAudioDelayTest* const tester_ = NewAudioDelayTest();
};

TEST_F(LiveDelayTest, MeasuresTheRoomInEveryMode) {
  const struct {
    StartOperation start;
    int rate_hz;
  } modes[] = {{&IAudioDelayTest::StartTransport16k, 48000},
               {&IAudioDelayTest::StartTransport32k, 48000},
               {&IAudioDelayTest::StartHook16k, 16000},
               {&IAudioDelayTest::StartHook32k, 32000}};
  for (const auto& mode : modes) {
    // Both runs contain the devices' own delay, so subtracting one from the other leaves the
    // room's. 1600 ms covers the second that is searched for and a lag of up to a third of a
    // second, with some time to start.
    const Sounder direct = Sound(mode.start, 0, 1600);
    const Sounder distant = Sound(mode.start, 123, 1600);
    ASSERT_EQ(distant.rate_hz, mode.rate_hz);
    EXPECT_LT(direct.DelayMs(), 80) << "the devices' own share, at " << mode.rate_hz;
    EXPECT_NEAR(distant.DelayMs() - direct.DelayMs(), 123, 0.2) << mode.rate_hz;
    EXPECT_EQ(standin::LiveObjects("thread"), 0);
  }
}

TEST_F(LiveDelayTest, KeepsTheEchoWhileItRunsAndThenGivesTheEngineBack) {
  for (const StartOperation start : {&IAudioDelayTest::StartTransport16k, &IAudioDelayTest::StartHook16k}) {
    IAudioEngine* const engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    engine->EnableEchoCancellation(true);
    // The engine is put into a scenario of its own first, so that there is something for the
    // tester to give back.
    engine->Start(kFeatureHDVOIP);
    Sleep(200);
    const Sounder sounder = Sound(start, 40, 5500);
    EXPECT_EQ(GetAudioEngineFeature(), kFeatureHDVOIP) << "the test's own scenario has ended";

    Client client(*engine);
    Sleep(5500);
    client.Stop();
    engine->Destroy();
    // The room alone costs about 6 dB, so an echo above -12 dB was not cancelled during the test.
    // The client later needs less than -30 dB in the same room, which takes working echo
    // cancellation.
    EXPECT_GT(sounder.EchoDb(), -12);
    // EchoDb reads up to the fifth second, so a shorter recording must end the test here.
    ASSERT_GT(client.sounder.heard.size(), 5u * 16000);
    EXPECT_LT(client.sounder.EchoDb(), -30);
  }
}

TEST_F(LiveDelayTest, PlaysSilenceWhileTheMicrophoneIsNotRunning) {
  microphone_.SetStalled(true);
  speaker_.StartRecording();
  EXPECT_TRUE(Sound(&IAudioDelayTest::StartTransport16k, 0, 300).played.empty());
  // The sink was never asked for sound, yet the speaker kept running: the recording has samples,
  // and all of them are zero.
  const test::Pcm played = speaker_.TakeRecording().Interleaved16();
  EXPECT_FALSE(played.empty());
  EXPECT_EQ(test::Peak(played), 0);
}

TEST_F(LiveDelayTest, GivesTheEngineBackWhenItsStreamsCannotBeMade) {
  for (const size_t stream_bytes : {sizeof(CAudioCapture), sizeof(CAudioRender)}) {
    Sounder sounder;
    // One kind of stream is refused at a time. The refusal is lifted before the second start,
    // which has to succeed with the same tester.
    refused_bytes = stream_bytes;
    EXPECT_FALSE(tester_->StartHook16k(nullptr, 0, &sounder)) << stream_bytes;
    refused_bytes = 0;
    EXPECT_EQ(standin::LiveObjects("thread"), 0);
    EXPECT_TRUE(tester_->StartHook16k(nullptr, 0, &sounder)) << "and can start again";
    tester_->StopHook16k();
  }
}

TEST_F(LiveDelayTest, DoesNothingWhenIdle) {
  tester_->StopTransport32k();
  // A start without a sink is refused, and no thread may be left behind by it.
  EXPECT_FALSE(tester_->StartHook32k(nullptr, 0, nullptr));
  NewAudioDelayTest()->Release();
  EXPECT_EQ(standin::LiveObjects("thread"), 0);
}

}  // namespace
}  // namespace varadid
