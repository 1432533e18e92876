// The engine with devices that are missing or late, clients that are slow, and arguments that make no sense.

#include "support/engine_fixture.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/thread.h"

namespace test {
namespace {

using namespace varadid;
using testing::ElementsAre;

/// Takes its time over each block.
struct SlowSink final : IAudioCaptureNotify {
  // The sleep comes before the count, so a block counts only once its delay is over.
  bool OnCaptureAudioData(const void*, int, int, int) override {
    Sleep(delay_ms);
    ++blocks;
    return true;
  }
  bool OnVolumeVisNotify(int*) override { return true; }

  // Atomic because the test changes the delay while blocks are being delivered.
  std::atomic<DWORD> delay_ms = 0;
  std::atomic<int> blocks = 0;
};

/// Runs a function in the tap that every delivered block passes.
struct FinalTap final : IAudioInfoNotify {
  using Samples = const int16_t*;
  void OnFinalCaptureData(Samples, uint32_t, uint32_t, uint32_t rate_hz, uint8_t channels) override {
    on_block(rate_hz, channels);
  }
  void OnRecordRawData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnRecordProcessedData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnSelectLoopbackRawData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnLoopbackRawData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnRecordOutputData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnSelectLoopbackData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnLoopbackData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}
  void OnExternalSourceData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override {}

  // Must be set before the engine gets the tap: OnFinalCaptureData calls it unchecked, and an
  // empty std::function throws.
  std::function<void(uint32_t rate_hz, uint8_t channels)> on_block;
};

class EngineFaults : public EngineFixture {
 protected:
  // Sends two 16-bit samples per frame whatever channels says, so only the arguments can be wrong,
  // not the buffer. The size goes in bytes: 441 frames are 882 samples, 1764 bytes.
  void Push(uint32_t frames, uint32_t rate_hz = kRateHz, uint32_t channels = 2) {
    const Pcm pcm = Counter(2 * frames);
    engine_->PushOuterData(pcm.data(), pcm.size() * 2, rate_hz, channels, 0, false);
  }
};

TEST_F(EngineFaults, ACallWithoutAMicrophoneIsReportedOnceAndStaysSilentUntilOneComes) {
  microphone_.SetState(standin::EndpointState::kUnplugged);
  EventLog log;
  engine_->AddAudioEngineNotify(&log);
  RenderSource source(Sine(1000, kRateHz, 1, 5000));
  const auto render = StartRender(source);
  engine_->Start(kFeatureVOIP);
  Sleep(2000);
  EXPECT_THAT(log.events.Take(), testing::Contains("recording 4"));
  Sleep(10000);
  EXPECT_THAT(log.events.Take(), ElementsAre());
  // The render stream has offered its tone all this time, yet nothing plays until the microphone
  // comes.
  EXPECT_EQ(Peak(TakePlayed()), 0);

  microphone_.SetState(standin::EndpointState::kActive);
  // Start is not called again: the engine has 1.2 s to find the microphone by itself.
  Sleep(1200);
  EXPECT_THAT(log.events.Take(), testing::Contains("recording 0"));
  EXPECT_NEAR(Amplitude(PlayedNext(), 1000), 5000, 50);
  engine_->RemoveAudioEngineNotify(&log);
}

// The player pushes from inside the render pull, so a client's push must never wait for that pull.
TEST_F(EngineFaults, AClientPushesWhileAFilePlayerFeedsBackWithoutAMicrophone) {
  microphone_.SetState(standin::EndpointState::kUnplugged);
  const TempDir folder;
  WriteFile(folder.File("tone.wav"), WavBytes({kRateHz, 1, Sine(1000, kRateHz, 5)}));
  SlowSink sink;
  const Owned<IAudioCapture> capture(engine_->CreateAudioCapture());
  capture->SetFormat(kRateHz, 2, 16);
  capture->Start(&sink);
  engine_->Start(kFeatureCommon);
  const Owned<IAudioFilePlayer> player(engine_->CreateAudioFilePlayer());
  ASSERT_TRUE(player->Open(folder.File("tone.wav").c_str()));
  player->SetFeedBack(kFeedbackInsteadOfMic);
  player->Play();
  Sleep(505);
  // 505 ms hold about fifty blocks of 10 ms; more than 30 shows that the player's feedback drives
  // the capture with no microphone.
  ASSERT_GT(sink.blocks, 30);

  sink.delay_ms = 8;  // A pull begins while the push is being delivered.
  // The pushes have a thread of their own so that the test can give up on them after two seconds.
  // Each hands over 441 frames, 10 ms of audio, with a 3 ms sleep after it.
  const Thread pusher([this] {
    for (int i = 0; i < 10; ++i, Sleep(3)) Push(kRateHz / 100);
  });
  if (!pusher.Join(2000)) std::abort();  // Deadlocked; nothing could be destroyed any more.
}

TEST_F(EngineFaults, RemovingTheListenerWaitsForItsCallButNotFromInsideIt) {
  std::atomic<int> begun = 0, ended = 0;
  FinalTap slow;
  slow.on_block = [&](uint32_t, uint8_t) {
    ++begun;
    Sleep(300);
    ++ended;
  };
  engine_->setlistener(&slow);
  engine_->Start(kFeatureVOIP);
  for (int waited_ms = 0; begun == 0; ++waited_ms) {
    ASSERT_LT(waited_ms, 5000) << "the listener is never called";
    Sleep(1);
  }
  // The first call is still in its 300 ms sleep here. If the removal did not wait for it, ended
  // would be 0 below.
  engine_->Removelistener(&slow);
  EXPECT_EQ(ended, 1);

  FinalTap once;
  once.on_block = [&](uint32_t, uint8_t) {
    // Called from within the listener's own call: a removal that waited for that call to finish
    // would wait for itself.
    engine_->Removelistener(&once);
    ++ended;
  };
  engine_->setlistener(&once);
  Sleep(500);
  // The slow listener was not called again after its removal, and the single call to the second
  // one took ended from 1 to 2.
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 2);
}

TEST_F(EngineFaults, ImpossibleFormatsAndPushesAreIgnored) {
  std::vector<std::pair<uint32_t, int>> blocks;
  FinalTap tap;
  tap.on_block = [&](uint32_t rate_hz, uint8_t channels) { blocks.emplace_back(rate_hz, channels); };
  engine_->setlistener(&tap);
  engine_->SetAudioSourceType(kAudioSourceOuter);
  engine_->SetCaptureOutputFormat(16000, 1);
  // Each of these must leave the 16000 Hz mono set above in place; the block at the end arrives in
  // that format.
  for (const auto& [rate_hz, channels] :
       {std::pair{99, 1}, {-48000, 2}, {192100, 2}, {INT32_MAX, 2}, {48000, 0}, {48000, 3}}) {
    engine_->SetCaptureOutputFormat(rate_hz, channels);
  }

  for (const uint32_t rate_hz : {0u, 99u, 192001u, UINT32_MAX}) Push(4000, rate_hz);
  Push(4000, kRateHz, UINT32_MAX);
  Push(48001);
  engine_->PushOuterData(nullptr, 4000, kRateHz, 2, 0, false);
  // A block is 10 ms, 441 frames at 44100 Hz, so 440 frames stay one short. Had a push above left
  // even one frame behind, a block would come out here.
  Push(440);
  EXPECT_THAT(blocks, ElementsAre());
  // The 441st frame completes the block. Nothing waits before the check, so the block has to be
  // delivered within the push.
  Push(1);
  EXPECT_THAT(blocks, ElementsAre(std::pair(16000u, 1)));
  engine_->Removelistener(&tap);
}

TEST_F(EngineFaults, TheStatusLogForgivesOneBadPeriod) {
  const LogCapture log;
  microphone_.SetSignal(Tone(400));
  engine_->Start(kFeatureVOIP);
  // The extra 500 ms puts each check half a second past the end of a 10 s period.
  Sleep(10500);
  microphone_.SetSignal(nullptr);
  Sleep(20000);  // The first of these two periods still began with sound.
  // The periods ending at 10, 20 and 30 s. The third is the first with no sound at all, and is
  // still logged as OK.
  EXPECT_EQ(log.Count("OnLogRecordStatus: is OK, recording=true"), 3);
  Sleep(10000);
  // The period ending at 40 s is the second silent one in a row.
  EXPECT_EQ(log.Count("OnLogRecordStatus: is Not OK"), 1);

  engine_->SetInputMute(true);  // Silence that was asked for is no fault.
  Sleep(10000);
  EXPECT_EQ(log.Count("OnLogRecordStatus: is OK, recording=true"), 4);
  // Five periods have ended by now, and the playout was OK in each, whatever the microphone did.
  EXPECT_EQ(log.Count("OnLogPlayoutStatus: is OK, playing=true"), 5);
}

}  // namespace
}  // namespace test
