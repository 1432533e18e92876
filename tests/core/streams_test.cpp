// The streams block by block, with the test in the place of the devices.

#include <gmock/gmock.h>
#include <standin/kernel.h>
#include <windows.h>

#include <set>

#include "core/streams/audio_capture.h"
#include "core/streams/audio_frame_packer.h"
#include "core/streams/audio_frame_player.h"
#include "core/streams/audio_render.h"
#include "processing/allocations.h"
#include "statistics/event_statics.h"
#include "support/clients.h"
#include "support/codecs.h"
#include "support/fade_in_reference.h"
#include "support/log_capture.h"
#include "support/measures.h"

namespace test {
namespace {

using namespace varadid;
using testing::ElementsAre;

/// Gives a constant value in a format that the test may change.
struct SteadySource final : IAudioRenderNotify {
  bool OnRenderAudioData(void* buffer, int bytes, int, int) override {
    std::fill_n(static_cast<int16_t*>(buffer), bytes / 2, value);
    pulled_bytes += bytes;
    pull_sizes.insert(bytes);
    return has_data;
  }
  void GetAudioFormat(int* rate_hz, int* channels) override {
    *rate_hz = format.rate_hz;
    *channels = format.channels;
  }
  bool OnVolumeVisNotify(int* loudness) override {
    level = *loudness;
    return true;
  }

  PcmFormat format = {48000, 2};
  int16_t value = 1000;
  bool has_data = true;
  int pulled_bytes = 0;
  std::set<int> pull_sizes;
  int level = -1;
};

struct FrameLog final : IAudioFramePackerNotify {
  void OnEncodedFrame(const void* data, int length, int, uint32_t, uint8_t talk_spurt) override {
    frames.Add(std::string(static_cast<const char*>(data), length));
    talk_spurts.Add(talk_spurt);
  }

  Inbox<std::string> frames;
  Inbox<int> talk_spurts;
};

/// Hands out its packets one per pull, and then nothing. Read it once the player has stopped.
struct PacketScript final : IAudioFramePlayerNotify {
  /// 10 ms of 44100 Hz mono.
  static AudioFramePacket Pcm(uint32_t index) {
    AudioFramePacket packet{};
    packet.frameLength = 882;
    packet.index = index;
    packet.codecType = kAudioCodecPcm;
    return packet;
  }

  bool PullAudioData(AudioFramePacket* packet, int, bool*, double, double queued) override {
    if (pulled_at_ms.empty()) first_queued_ms = queued;
    pulled_at_ms.push_back(GetTickCount());
    queued_ms = queued;
    if (next == packets.size()) return false;
    *packet = packets[next++];
    return true;
  }

  std::vector<AudioFramePacket> packets;
  size_t next = 0;
  std::vector<DWORD> pulled_at_ms;
  double first_queued_ms = -1;
  double queued_ms = -1;
};

class StreamsAlone : public testing::Test, public IStreamHost {
 protected:
  CAudioCoreStatics& Statistics() override { return statistics_; }
  IAudioCapture* CreateAudioCapture() override { return new CAudioCapture(captures_, ++last_id_); }
  IAudioRender* CreateAudioRender() override { return new CAudioRender(renders_, ++last_id_); }
  bool IsRecording() const override { return false; }
  void CountRenderNoData() override { ++empty_pulls_; }

  /// Blocks of 44100 Hz mono.
  void Capture(int blocks, int16_t value, int vad = 0) {
    const Pcm block(441, value);
    for (int i = 0; i < blocks; ++i) captures_.NotifyAllAudioCapture(block.data(), 441, 44100, 1, vad);
  }

  /// The last of so many blocks of 48000 Hz stereo.
  Pcm Play(int blocks) {
    Pcm block(960, -1);
    for (int i = 0; i < blocks; ++i) renders_.GetAudio(block.data(), 480, 4, 2, 48000, 0);
    return block;
  }

  Owned<IAudioRender> StartRender(SteadySource& source) {
    Owned<IAudioRender> render(CreateAudioRender());
    render->Open(source.format.rate_hz, source.format.channels, 16, 0);
    render->Start(&source);
    return render;
  }

  /// A counter of the newest stream, or of the engine, since it was last taken.
  int64_t Take(AudioStaticsKey key) {
    uint64_t value = 0;
    key > kLastStreamKey ? statistics_.GetEngineGlobalStaticsHolder()->GetStatics(key, &value, true)
                         : statistics_.GetStreamStatics(last_id_)->GetStatics(key, &value, true);
    return static_cast<int64_t>(value);
  }

  const standin::SimulatedTime time_;
  CAudioCoreStatics statistics_{11};
  AudioCaptureMgr captures_{*this};
  AudioRenderMgr renders_{*this};
  uint64_t last_id_ = 1;
  int empty_pulls_ = 0;
};

TEST_F(StreamsAlone, ACaptureCountsItsSilences) {
  CaptureSink sink;
  const Owned<IAudioCapture> capture(CreateAudioCapture());
  capture->SetFormat(44100, 1, 16);
  capture->Start(&sink);
  Take(a_cap_silence_time);

  Capture(5, 1);
  EXPECT_EQ(Take(a_cap_silence_time), 0);
  Capture(7, 0);
  Capture(1, 1);
  EXPECT_EQ(Take(a_cap_silence_time), 80);
  Capture(3999, 0);
  EXPECT_EQ(Take(a_cap_silence_time), 0);
  Capture(4, 0);
  EXPECT_EQ(Take(a_cap_silence_time), 40000);
  capture->Stop();
  EXPECT_EQ(Take(a_cap_silence_time), 30);
}

// A capture converted to another rate starts afresh: nothing of what it heard before a stop sounds after it.
TEST_F(StreamsAlone, ACaptureRestartsWithNothingOfItsOldAudio) {
  CaptureSink sink;
  const Owned<IAudioCapture> capture(CreateAudioCapture());
  capture->SetFormat(48000, 2, 16);
  capture->Start(&sink);
  Capture(5, 10000);
  ASSERT_EQ(sink.audio.Take().size(), 5u * 960);
  capture->Stop();
  capture->Start(&sink);
  Capture(1, 0);
  EXPECT_EQ(sink.audio.Take(), Pcm(960, 0));
}

TEST_F(StreamsAlone, ARenderCountsLongSilencesAndMissingData) {
  EXPECT_EQ(Play(1), Pcm(960, -1));
  SteadySource source;
  const auto render = StartRender(source);
  Play(5);
  for (const auto key : {a_render_silence_time, a_render_patchs, a_render_mix_patch_time_200}) Take(key);

  const auto pause = [&](int blocks) {
    source.has_data = false;
    EXPECT_EQ(Peak(Play(blocks)), 0);
    source.has_data = true;
    Play(5);
  };
  pause(19);
  EXPECT_EQ(Take(a_render_mix_patch_time_200), 0);
  EXPECT_EQ(Take(a_render_silence_time), 0);
  pause(20);
  EXPECT_EQ(Take(a_render_mix_patch_time_200), 20);
  pause(123);
  EXPECT_EQ(Take(a_render_mix_patch_time_200), 123);
  EXPECT_EQ(Take(a_render_silence_time), 1240);  // With the block that ends it.
  EXPECT_EQ(Take(a_render_patchs), 19 + 20 + 123);
  EXPECT_EQ(empty_pulls_, 19 + 20 + 123);

  render->SetMute(true);
  source.value = 20000;
  Play(51);
  EXPECT_EQ(Take(a_render_silence_time), 500);
  EXPECT_EQ(Take(a_render_energy), 20000);
  EXPECT_GT(source.level, 80);

  // A stop counts what a long silence has lasted since its last 500 ms were counted, to the last block; a short one
  // stays uncounted.
  for (const auto& [silent_blocks, counted_ms] : {std::pair{10, 0}, {52, 510}, {57, 560}}) {
    render->SetMute(false);
    render->Start(&source);
    Play(5);
    Take(a_render_silence_time);
    render->SetMute(true);
    Play(silent_blocks);
    render->Stop();
    EXPECT_EQ(Take(a_render_silence_time), counted_ms) << silent_blocks;
  }
}

TEST_F(StreamsAlone, ARenderFollowsItsSourcesFormatAtAnySpeed) {
  SteadySource source;
  const auto render = StartRender(source);
  for (const double speed : {5.0, 0.01, 1.5}) {
    render->StartAudioAccelerate(speed);
    for (const PcmFormat format : {PcmFormat{8000, 1}, {192000, 2}, {22050, 1}}) {
      source.format = format;
      EXPECT_NEAR(Rms(Play(30)), 1000, 20) << speed << ", " << format.rate_hz;
    }
  }
  // A block in a format that cannot be played is left out of the mix, and counted as missing.
  Take(a_render_patchs);
  for (const PcmFormat format : {PcmFormat{0, 0}, {-48000, 2}, {48000, 6}, {400000, 1}}) {
    source.format = format;
    source.pulled_bytes = 0;
    EXPECT_EQ(Peak(Play(1)), 0);
    EXPECT_EQ(source.pulled_bytes, 0);
    EXPECT_EQ(Take(a_render_patchs), 1) << format.rate_hz;
  }
  render->StopAudioAccelerate();
  source.format = {48000, 2};
  EXPECT_EQ(Play(1), Pcm(960, 1000));
}

// Without the memory to change its speed a render leaves its block out, and plays on at that speed once it has it.
TEST_F(StreamsAlone, ARenderWithoutMemoryForItsSpeedChangeWaitsForIt) {
  SteadySource source;
  const auto render = StartRender(source);
  render->StartAudioAccelerate(2);
  Take(a_render_patchs);
  {
    const test::OutOfMemory no_memory;
    EXPECT_EQ(Peak(Play(1)), 0);
  }
  EXPECT_EQ(Take(a_render_patchs), 1);
  EXPECT_NEAR(Rms(Play(30)), 1000, 20);
  EXPECT_TRUE(render->IsAudioAccelerating());
}

// While the speed changes, the source is asked each time for the audio that makes 10 ms at that speed, in whole
// sample frames.
TEST_F(StreamsAlone, ARenderAsksForTenMillisecondsAtItsSpeed) {
  for (const PcmFormat format : {PcmFormat{44100, 2}, {48000, 1}, {11025, 2}, {8000, 1}}) {
    for (const double speed : {1.5, 0.5, 0.37, 2.9}) {
      SteadySource source;
      source.format = format;
      const auto render = StartRender(source);
      render->StartAudioAccelerate(speed);
      Play(20);
      int samples = static_cast<int>(std::lround(format.rate_hz * speed * format.channels / 100));
      samples += (format.channels - samples % format.channels) % format.channels;
      EXPECT_THAT(source.pull_sizes, ElementsAre(2 * samples)) << format.rate_hz << ", " << speed;
    }
  }
}

// The fade is measured in the bytes of the format that the stream opens with, and used up in those of the device.
TEST_F(StreamsAlone, ARenderFadesInAsItsGainClimbs) {
  struct Case {
    PcmFormat opened;
    int fade_ms;
    uint32_t volume;
    PcmFormat later;  // From block 4 on.
  };
  const Case cases[] = {
      {{48000, 2}, 100, 100, {48000, 2}}, {{24000, 1}, 100, 100, {24000, 1}},  {{44100, 1}, 7, 50, {44100, 1}},
      {{44100, 2}, 200, 100, {16000, 1}}, {{48000, 2}, 2000, 100, {48000, 2}}, {{48000, 2}, 2001, 100, {48000, 2}},
      {{48000, 2}, 0, 100, {48000, 2}},
  };
  constexpr int kBlocks = 210;
  const auto play = [&](const Case& c, int fade_ms) {
    SteadySource source;
    source.value = 20000;
    source.format = c.opened;
    Owned<IAudioRender> render(CreateAudioRender());
    render->Open(c.opened.rate_hz, c.opened.channels, 16, fade_ms);
    render->SetVolume(c.volume);
    render->Start(&source);
    std::vector<Pcm> blocks;
    for (int block = 0; block < kBlocks; ++block) {
      if (block == 4) source.format = c.later;
      blocks.push_back(Play(1));
    }
    return blocks;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opened.rate_hz << "/" << c.opened.channels << ", " << c.fade_ms << " ms");
    std::vector<Pcm> expected = play(c, 0);
    reference::FadeIn fade(c.opened.rate_hz, c.opened.channels, c.fade_ms);
    for (int block = 0; block < kBlocks; ++block) {
      if (block == 4 && c.later != c.opened) {
        fade.Rescale(c.opened.rate_hz, c.opened.channels, c.later.rate_hz, c.later.channels);
      }
      fade.Apply(expected[block], 2);
    }
    EXPECT_EQ(play(c, c.fade_ms), expected);
  }
}

// A second start changes nothing, a stop ends the stream's part, and one without a format is counted but not fed.
TEST_F(StreamsAlone, AStreamKeepsItsFirstListenerUntilItStops) {
  CaptureSink first, second;
  const Owned<IAudioCapture> capture(CreateAudioCapture());
  capture->SetFormat(44100, 1, 16);
  capture->Start(&first);
  capture->Start(&second);
  const Owned<IAudioCapture> unformatted(CreateAudioCapture());
  unformatted->SetFormat(0, 1, 16);
  unformatted->Start(&second);
  Capture(2, 5);
  EXPECT_EQ(first.audio.Take(), Pcm(882, 5));
  EXPECT_THAT(second.audio.Take(), ElementsAre());
  EXPECT_EQ(Take(a_cap_stm_cnt), 2);

  capture->Stop();
  capture->Stop();
  unformatted->Stop();
  Capture(1, 5);
  EXPECT_THAT(first.audio.Take(), ElementsAre());
  EXPECT_EQ(Take(a_cap_stm_cnt), 0);
  capture->Start(&second);
  Capture(1, 5);
  EXPECT_EQ(second.audio.Take(), Pcm(441, 5));

  SteadySource low, high;
  high.value = 3000;
  const Owned<IAudioRender> render(CreateAudioRender());
  render->Open(48000, 2, 16, 0);
  render->Start(&low);
  render->Start(&high);
  EXPECT_EQ(Play(1), Pcm(960, 1000));
  EXPECT_EQ(high.pulled_bytes, 0);
  render->Stop();
  render->Stop();
  EXPECT_EQ(Play(1), Pcm(960, -1)) << "no stream: the block is left as it is";
}

// The engine's volume report lists the render streams that play, and a stopped one no more.
TEST_F(StreamsAlone, AStoppedRenderLeavesTheVolumeReport) {
  struct Idle final : IEngineStatus {
    int32_t CurrentFeature() const override { return 0; }
    bool IsEchoCancellationEnabled() const override { return false; }
    bool IsNoiseSuppressionEnabled() const override { return false; }
    bool IsAutoGainControlEnabled() const override { return false; }
    bool IsHeadsetPlugged() const override { return false; }
    bool IsInPhoneCall() const override { return false; }
    bool IsBluetoothPlugged() const override { return false; }
  };
  SteadySource source;
  const auto render = StartRender(source);
  render->SetVolume(37);
  const LogCapture log;
  statistics_.GetEngineGlobalStatics()->Report(Idle());
  render->Stop();
  statistics_.GetEngineGlobalStatics()->Report(Idle());
  const std::vector<std::string> reports = log.Lines();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].ends_with(":37]")) << reports[0];
  EXPECT_TRUE(reports[1].ends_with(" []")) << reports[1];
}

TEST_F(StreamsAlone, APackerNumbersTalkSpurtsAcrossRestarts) {
  FrameLog log;
  CAudioFramePacker packer(*this);
  packer.Stop();
  ASSERT_TRUE(packer.Start(&log, kAudioCodecPcm));
  EXPECT_FALSE(packer.Start(&log, kAudioCodecPcm));
  for (const int vad : {1, 1, 0, 0, 1, 0}) Capture(1, 1, vad);
  Sleep(10);
  EXPECT_THAT(log.talk_spurts.Take(), ElementsAre(1, 1, 2, 2, 2, 3));

  Capture(3, 1);  // Still queued at the stop.
  packer.Stop();
  ASSERT_TRUE(packer.Start(&log, kAudioCodecPcm));
  Capture(1, 1, 1);
  Sleep(10);
  EXPECT_THAT(log.talk_spurts.Take(), ElementsAre(4));
}

// Half a frame was captured before the stop: after the restart a frame needs a whole frame's worth of new audio.
TEST_F(StreamsAlone, APackerRestartsWithNoAudioLeftFromBefore) {
  FrameLog log;
  CAudioFramePacker packer(*this);
  ASSERT_TRUE(packer.Start(&log, kAudioCodecOpus));  // 20 ms frames, two blocks each.
  Capture(3, 1000);
  Sleep(10);
  EXPECT_EQ(log.frames.Take().size(), 1u);
  packer.Stop();
  ASSERT_TRUE(packer.Start(&log, kAudioCodecOpus));
  Capture(1, 1000);
  Sleep(10);
  EXPECT_TRUE(log.frames.Take().empty());
  Capture(1, 1000);
  Sleep(10);
  EXPECT_EQ(log.frames.Take().size(), 1u);
}

// The encoder thread sleeps while nothing is captured; a stop must not wait for it to wake on its own.
TEST_F(StreamsAlone, AnIdlePackerStopsAtOnce) {
  FrameLog log;
  CAudioFramePacker packer(*this);
  ASSERT_TRUE(packer.Start(&log, kAudioCodecPcm));
  Sleep(10);
  const DWORD before = GetTickCount();
  packer.Stop();
  EXPECT_LE(GetTickCount() - before, 10u);
}

TEST_F(StreamsAlone, AFlacStreamIsMarkedWithTheRateItIsCapturedAt) {
  FrameLog log;
  CAudioFramePacker packer(*this);
  ASSERT_TRUE(packer.Start(&log, kAudioCodecFlac));
  Capture(30, 100);
  Sleep(10);
  const Decoder decoder = OpenDecoder(kAudioCodecFlac);
  std::string pcm;
  for (const std::string& frame : log.frames.Take()) decoder->DecodeToString(BytesOf(frame), frame.size(), pcm);
  EXPECT_EQ(decoder->GetParameter().sampleRate, 48000);
}

TEST_F(StreamsAlone, AStartWithoutAThreadFailsAndLeavesNothingRunning) {
  Wire wire(kAudioCodecPcm);
  CAudioFramePacker packer(*this);
  CAudioFramePlayer player(*this);
  {
    const standin::ScopedFault fault("CreateThread", 8);
    EXPECT_FALSE(packer.Start(&wire, kAudioCodecPcm));
    EXPECT_FALSE(player.Start(&wire, 1, false));
    EXPECT_TRUE(captures_.IsEmpty() && renders_.IsEmpty());
  }
  EXPECT_TRUE(packer.Start(&wire, kAudioCodecPcm));
  EXPECT_TRUE(player.Start(&wire, 1, false));
}

TEST_F(StreamsAlone, APlayerDecodesOnlyAsFarAheadAsItsModeAsks) {
  struct Case {
    bool low_latency;
    double speed;
    size_t blocks;
  };
  for (const Case& c : {Case{false, 2, 10}, {true, 1, 2}, {true, 2, 4}, {true, 0, 2}, {true, 100, 2}}) {
    Wire wire(kAudioCodecPcm);
    wire.SendAll(Packets(50, std::string(882, 1)));
    CAudioFramePlayer player(*this);
    player.Start(&wire, 1, c.low_latency);
    player.StartTrickPlay(c.speed);
    Sleep(100);
    EXPECT_EQ(50 - wire.Backlog(), c.blocks) << c.low_latency << ", " << c.speed;
  }
}

// Filling ahead at once decodes until 50 ms wait in the ring, without waiting between pulls.
TEST_F(StreamsAlone, APlayerFillsAheadFiftyMilliseconds) {
  Wire wire(kAudioCodecPcm);
  wire.SendAll(Packets(50, std::string(882, 1)));
  CAudioFramePlayer player(*this);
  player.Start(&wire, 1, false);
  player.FillAhead();  // Before the player's thread has woken once.
  EXPECT_EQ(50 - wire.Backlog(), 5u);
}

// The player reports on the 1st, 501st, 1001st ... packet pull and on the 1st, 1001st, 2001st ... render pull.
TEST_F(StreamsAlone, APlayerReportsItsPullsAtItsOwnPace) {
  const LogCapture log;
  Wire wire(kAudioCodecPcm);
  wire.SendAll(Packets(1001, std::string(882, 1)));
  CAudioFramePlayer player(*this);
  player.Start(&wire, 1, false);
  for (int block = 0; block < 2001; ++block) {
    Play(1);
    Sleep(10);
  }
  player.Stop();
  EXPECT_EQ(log.Count("CAudioFramePlayer OnRenderAudioData: "), 3);
  std::vector<int> reported;
  const std::string head = "varadid::CAudioFramePlayer::DecodeAudio: pull count ";
  for (const std::string& line : log.Lines()) {
    if (const size_t at = line.find(head); at != std::string::npos)
      reported.push_back(std::stoi(line.substr(at + head.size())));
  }
  ASSERT_GE(reported.size(), 3u);
  for (size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], 1 + 500 * static_cast<int>(i));
}

// Each run of failed render pulls is logged once, when the audio comes back, with the run of good pulls before it.
TEST_F(StreamsAlone, APlayerLogsEachGapInItsAudioOnce) {
  const LogCapture log;
  Wire wire(kAudioCodecPcm);
  CAudioFramePlayer player(*this);
  player.Start(&wire, 1, false);
  for (int burst = 0; burst < 3; ++burst) {
    wire.SendAll(Packets(30, std::string(882, 1)));  // 300 ms of audio, and 500 ms of pulls.
    for (int block = 0; block < 50; ++block) {
      Play(1);
      Sleep(10);
    }
  }
  player.Stop();
  std::vector<std::string> gaps;
  for (const std::string& line : log.Lines()) {
    if (const size_t at = line.find("OnRenderAudioData Fail: "); at != std::string::npos)
      gaps.push_back(line.substr(at));
  }
  // The first pull comes before anything is decoded.
  EXPECT_THAT(gaps, ElementsAre("OnRenderAudioData Fail: 1, 1, 0", "OnRenderAudioData Fail: 1, 20, 30",
                                "OnRenderAudioData Fail: 1, 20, 30"));
}

// A player that starts again with a source that has nothing plays silence, not what the last stream left.
TEST_F(StreamsAlone, APlayerStartedAgainPlaysNothingOfTheLastStream) {
  Wire wire(kAudioCodecPcm);
  wire.SendAll(Packets(100, std::string(882, 1)));
  CAudioFramePlayer player(*this);
  ASSERT_TRUE(player.Start(&wire, 1, false));
  Sleep(100);
  EXPECT_GT(Peak(Play(5)), 0);
  player.Stop();
  Wire silent(kAudioCodecPcm);
  ASSERT_TRUE(player.Start(&silent, 1, false));
  for (int block = 0; block < 20; ++block, Sleep(10)) EXPECT_EQ(Peak(Play(1)), 0) << block;
  player.Stop();
}

// A render logs its pulls once every thousand.
TEST_F(StreamsAlone, ARenderLogsEveryThousandthPull) {
  const LogCapture log;
  SteadySource source;
  const auto render = StartRender(source);
  Play(999);
  EXPECT_EQ(log.Count("AudioRender GetAudio :"), 0);
  Play(1501);
  EXPECT_EQ(log.Count("AudioRender GetAudio :"), 2);
}

// Without a source a player has no render to change the speed of; it takes one source at a time.
TEST_F(StreamsAlone, APlayerAnswersForWhatItHolds) {
  const LogCapture log;
  CAudioFramePlayer player(*this);
  EXPECT_FALSE(player.StartTrickPlay(2));
  EXPECT_FALSE(player.StopTrickPlay());
  EXPECT_FALSE(player.IsTrickPlaying());
  EXPECT_TRUE(log.Contains("CAudioFramePlayer::StartTrickPlay no render is created"));
  EXPECT_TRUE(log.Contains("CAudioFramePlayer::StopTrickPlay no render is created"));
  EXPECT_FALSE(player.Start(nullptr, 1, false));
  EXPECT_TRUE(renders_.IsEmpty());

  Wire wire(kAudioCodecPcm), other(kAudioCodecPcm);
  wire.SendAll(Packets(2, std::string(882, 1)));
  EXPECT_TRUE(player.Start(&wire, 1, false));
  EXPECT_FALSE(player.Start(&other, 2, false));
  EXPECT_TRUE(player.StartTrickPlay(1.5));
  EXPECT_TRUE(player.IsTrickPlaying());
  player.Stop();
  EXPECT_FALSE(player.IsTrickPlaying());
  EXPECT_TRUE(player.Start(&other, 2, false)) << "stopped, it takes a new source";
}

// A remote sender chooses the codec type, and may send empty packets.
TEST_F(StreamsAlone, APlayerWaitsAfterAPullWithNothingToDecodeAndLosesNothingOverIt) {
  AudioFramePacket foreign = PacketScript::Pcm(0);
  foreign.codecType = 77;
  for (const AudioFramePacket& nothing : {AudioFramePacket{}, foreign}) {
    SCOPED_TRACE(testing::Message() << "type " << int{nothing.codecType});
    const LogCapture log;
    // Well over a second of them, so that a type without a decoder is asked for again while they last.
    constexpr size_t kNothings = 250;
    PacketScript script;
    for (uint32_t index = 1; index <= 4; ++index) script.packets.push_back(PacketScript::Pcm(index));
    script.packets.insert(script.packets.end(), kNothings, nothing);
    for (uint32_t index = 5; index <= 8; ++index) script.packets.push_back(PacketScript::Pcm(index));
    CAudioFramePlayer player(*this);
    ASSERT_TRUE(player.Start(&script, 1, false));
    Sleep(2000);
    player.Stop();

    // The first of them follows the good packets at once; each waits for the next pull.
    ASSERT_GT(script.pulled_at_ms.size(), 4 + kNothings);
    for (size_t pull = 4; pull < 4 + kNothings; ++pull) {
      EXPECT_EQ(script.pulled_at_ms[pull + 1] - script.pulled_at_ms[pull], 5) << pull;
    }
    EXPECT_EQ(script.first_queued_ms, 0) << "nothing is decoded before the first packet";
    EXPECT_EQ(script.queued_ms, 80);
    EXPECT_FALSE(log.Contains("DecodeLoss"));
    EXPECT_EQ(log.Count("Create AudioDecoder fail ,Type:77"), nothing.codecType == 77 ? 1 : 0);
  }
}

// A gap in the indices is filled with one concealed frame per lost packet, two at most; a late or repeated packet
// is not concealed, and a packet of a single byte is a frame like any other.
TEST_F(StreamsAlone, APlayerConcealsAsManyFramesAsThePacketsLost) {
  struct Case {
    std::vector<uint32_t> indices;
    int concealed;
    int one_byte_at = -1;
  };
  const Case cases[] = {{{1, 2, 4}, 1}, {{1, 2, 5}, 2}, {{1, 2, 2}, 0}, {{5, 6, 3}, 2}, {{1, 2, 3, 4}, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.indices));
    const LogCapture log;
    PacketScript script;
    for (const uint32_t index : c.indices) script.packets.push_back(PacketScript::Pcm(index));
    if (c.one_byte_at >= 0) script.packets[c.one_byte_at].frameLength = 1;
    CAudioFramePlayer player(*this);
    ASSERT_TRUE(player.Start(&script, 1, false));
    Sleep(100);
    player.Stop();
    EXPECT_EQ(log.Count("CAudioFramePlayer DecodeLoss: "), c.concealed);
  }
}

// Catching up leaves less than a piece waiting; a sender that changes its codec drops that with the old format.
TEST_F(StreamsAlone, APlayerDropsTheAudioOfTheOldCodecWhenTheTypeChanges) {
  struct CatchingUp final : IAudioFramePlayerNotify {
    bool PullAudioData(AudioFramePacket* packet, int, bool* catch_up, double, double queued) override {
      *catch_up = true;
      queued_ms.push_back(queued);
      if (next == packets.size()) return false;
      *packet = packets[next++];
      return true;
    }
    std::vector<AudioFramePacket> packets;
    size_t next = 0;
    std::vector<double> queued_ms;
  };

  const CodecParameter speech = GetCodecParameter(kAudioCodecSpeech);
  const Packets encoded = EncodeAll(*OpenEncoder(kAudioCodecSpeech), Sine(440, speech.sampleRate, 0.1));
  ASSERT_FALSE(encoded.empty());
  std::string decoded;
  OpenDecoder(kAudioCodecSpeech)->DecodeToString(BytesOf(encoded[0]), static_cast<int>(encoded[0].size()), decoded);
  const double speech_ms = decoded.size() * 1000.0 / (2 * speech.channels * speech.sampleRate);
  ASSERT_GT(speech_ms, 0);
  ASSERT_LT(speech_ms, 30);  // So that it waits whole.

  CatchingUp source;
  for (uint32_t index = 1; index <= 4; ++index) source.packets.push_back(PacketScript::Pcm(index));
  AudioFramePacket packet{};
  packet.codecType = kAudioCodecSpeech;
  packet.index = 5;
  packet.frameLength = static_cast<uint32_t>(encoded[0].size());
  std::copy(encoded[0].begin(), encoded[0].end(), packet.payload);
  source.packets.push_back(packet);
  CAudioFramePlayer player(*this);
  ASSERT_TRUE(player.Start(&source, 1, false));
  Sleep(100);
  player.Stop();

  // After three packets a piece has gone into the ring; the fourth waits until the type changes.
  ASSERT_GT(source.queued_ms.size(), 6u);
  EXPECT_GT(source.queued_ms[4], 30);
  EXPECT_DOUBLE_EQ(source.queued_ms[5], speech_ms);
}

/// A host on real time, where a thread that never blocks shows as one that keeps the processor busy.
class RealTimeHost final : public IStreamHost {
 public:
  CAudioCoreStatics& Statistics() override { return statistics_; }
  IAudioCapture* CreateAudioCapture() override { return nullptr; }
  IAudioRender* CreateAudioRender() override { return new CAudioRender(renders_, ++last_id_); }
  bool IsRecording() const override { return false; }
  void CountRenderNoData() override {}

 private:
  CAudioCoreStatics statistics_{11};
  AudioRenderMgr renders_{*this};
  uint64_t last_id_ = 1;
};

TEST(FramePlayerOnRealTime, PullsAtTheWaitingPaceWhenNothingCanBeDecoded) {
  /// Answers every pull with the same packet.
  struct Repeater final : IAudioFramePlayerNotify {
    bool PullAudioData(AudioFramePacket* out, int, bool*, double, double) override {
      *out = packet;
      ++pulls;
      return true;
    }
    AudioFramePacket packet{};
    std::atomic<int> pulls = 0;
  };

  AudioFramePacket foreign = PacketScript::Pcm(1);
  foreign.codecType = 77;
  for (const AudioFramePacket& nothing : {AudioFramePacket{}, foreign}) {
    SCOPED_TRACE(testing::Message() << "type " << int{nothing.codecType});
    const LogCapture log;
    RealTimeHost host;
    Repeater source;
    source.packet = nothing;
    CAudioFramePlayer player(host);
    const DWORD start_ms = GetTickCount();
    ASSERT_TRUE(player.Start(&source, 1, false));
    Sleep(200);
    player.Stop();
    const DWORD elapsed_ms = GetTickCount() - start_ms;
    // One pull per 5 ms wait, however long a loaded machine took; a loop that never waits makes millions.
    EXPECT_LE(source.pulls, elapsed_ms / 5 + 1) << elapsed_ms << " ms";
    EXPECT_LT(log.Lines().size(), 20);
  }
}

TEST(DecodedAudio, NeverGivesAudioOfAFormatThatWasNotAnnounced) {
  DecodedAudio audio;
  audio.Open({44100, 1});
  audio.AnnounceFormat();
  audio.Open({48000, 2});
  audio.Append(std::string(4000, 1));
  audio.Move();
  Pcm block(960);
  EXPECT_FALSE(audio.Read(block.data(), 882));
  EXPECT_EQ(audio.AnnounceFormat(), (PcmFormat{48000, 2}));
  EXPECT_TRUE(audio.Read(block.data(), 1920));
}

}  // namespace
}  // namespace test
