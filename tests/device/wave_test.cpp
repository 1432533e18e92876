// The Wave device and its mixers, through the device module.
#include <standin/desktop.h>
#include <standin/wave.h>

#include <optional>

#include "device/machine.h"
#include "support/thread.h"
#include "system/text.h"

namespace test {
namespace {

using namespace vozerididozirar;
using standin::MixerControl;
using standin::MixerLine;
using standin::ScopedFault;
using testing::ElementsAre;
using testing::Pair;

struct WaveDesktop : Machine {
  explicit WaveDesktop(standin::WaveDrivers config = {}, double speaker_ppm = 0)
      : speaker(sound.Add(WithClock(standin::Speaker(L"Speakers"), speaker_ppm))), drivers(std::move(config)) {
    module = OpenModule(engine, kWindowsWaveAudio);
  }

  static standin::EndpointConfig WithClock(standin::EndpointConfig config, double ppm) {
    config.clock_ppm = ppm;
    return config;
  }

  uint16_t ThresholdMs() const {
    PlayoutBufferType type{};
    uint16_t size_ms = 0;
    module->GetPlayoutBufferConfig(&type, &size_ms);
    return size_ms;
  }

  standin::Endpoint& speaker;
  standin::Endpoint& microphone = sound.Add(standin::Microphone(L"Microphone"));
  standin::ScopedWaveDrivers drivers;
};

TEST(Wave, DuplexIsSampleExactPastAllHeadersAndPositionWraps) {
  for (const int bits : {16, 17, 32}) {
    SCOPED_TRACE(bits);
    WaveDesktop desktop({.position_bits = bits});
    const Pcm far_end = Counter(2 * 4 * 48000);
    const Pcm near_end = Counter(4 * 48000);
    desktop.engine.playout.samples = far_end;
    desktop.microphone.SetSignal(standin::Clip(near_end, 1));
    desktop.speaker.StartRecording();

    ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
    Sleep(2000);
    bool available = false;
    desktop.module->QueryPlayoutAvailable(&available);
    EXPECT_TRUE(available);
    Sleep(2300);
    desktop.module->Terminate();
    EXPECT_EQ(standin::LiveObjects("wave device"), 0) << "both devices are closed";

    EXPECT_TRUE(SameSamples(Trimmed(desktop.speaker.TakeRecording().Interleaved16()), far_end));
    EXPECT_TRUE(SameSamples(Trimmed(Channel(desktop.engine.captured.samples, 0)), near_end));
    EXPECT_EQ(desktop.speaker.running_streams() + desktop.microphone.running_streams(), 0);
    EXPECT_EQ(desktop.log.Count("message posted") + desktop.log.Count("msec"), 0);
    for (size_t i = 20; i < desktop.engine.circumstances.size(); ++i) {
      ASSERT_NEAR(desktop.engine.circumstances[i].total_delay_ms, 80, 20) << i;
    }
  }
}

// Echo control takes the delays for the time that the sound needs: the speaker plays the last block handed over until
// the playout delay has passed, and the recording delay is how long ago the delivered block ended.
TEST(Wave, EachCapturedBlockComesWithTheDelaysThatTheSoundShows) {
  WaveDesktop desktop;
  standin::EndpointConfig config = standin::Microphone(L"Odd packets");
  config.packet_frames = {300};  // So that the card's position runs ahead of the whole buffers.
  standin::Endpoint& microphone = desktop.sound.Add(config);
  ASSERT_EQ(desktop.module->SetRecordingDevice(L"1"), 0);
  desktop.engine.playout.samples = Counter(2 * 48000);
  std::vector<DWORD> played_at, captured_at;
  std::vector<uint16_t> playout_delays;
  desktop.engine.playout.on_block = [&] { played_at.push_back(GetTickCount()); };
  desktop.engine.captured.on_block = [&] {
    captured_at.push_back(GetTickCount());
    desktop.module->PlayoutDelay(&playout_delays.emplace_back());
  };
  desktop.speaker.StartRecording();
  microphone.StartRecording();

  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(900);
  desktop.module->Terminate();

  const standin::Recording played = desktop.speaker.TakeRecording();
  const Pcm heard = played.Channel16(0);
  const size_t first_frame = std::ranges::find_if(heard, [](int16_t s) { return s != 0; }) - heard.begin();
  const double speaker_start_ms = 1000 * played.start_seconds;
  const double microphone_start_ms = 1000 * microphone.TakeRecording().start_seconds;
  ASSERT_GT(captured_at.size(), 80);
  for (size_t block = 10; block < captured_at.size(); ++block) {
    const DWORD now = captured_at[block];
    const size_t handed_over = std::ranges::upper_bound(played_at, now) - played_at.begin();
    const double sounds_until_ms = speaker_start_ms + (first_frame + 480.0 * handed_over) / 48;
    const double ended_ms = microphone_start_ms + 10.0 * (block + 1);
    const double playout_ms = sounds_until_ms - now;
    EXPECT_EQ(playout_delays[block], std::floor(playout_ms)) << block;
    const double recording_ms = desktop.engine.circumstances[block].total_delay_ms - playout_delays[block];
    // The card counts whole packets, and they reach the driver only at its own 10 ms pace.
    EXPECT_LE(recording_ms, now - ended_ms) << block;
    EXPECT_GE(recording_ms, now - ended_ms - 16.25) << block;
  }
}

// Echo control may follow two cards whose clocks part: each block carries how many frames further the speaker ran
// than the microphone since the block before, across the wrap of a narrow position counter too.
TEST(Wave, EachBlockAddsHowFarTheSpeakerRanAheadOfTheMicrophone) {
  constexpr double kSpeakerPpm = 3000;
  for (const int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    WaveDesktop desktop({.position_bits = bits}, kSpeakerPpm);
    std::vector<DWORD> captured_at;
    desktop.engine.captured.on_block = [&] { captured_at.push_back(GetTickCount()); };
    ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
    Sleep(4000);
    desktop.module->Terminate();

    const auto& circumstances = desktop.engine.circumstances;
    ASSERT_GT(circumstances.size(), 300u);
    EXPECT_EQ(circumstances[0].clock_drift, 0);
    int64_t drift_frames = 0;
    for (size_t block = 1; block < circumstances.size(); ++block) {
      drift_frames += circumstances[block].clock_drift;
      const double ran_ahead_frames = kSpeakerPpm * 1e-6 * 48 * (captured_at[block] - captured_at[0]);
      // The speaker's position moves on the device's 2 ms passes, up to two of them between two reads.
      ASSERT_NEAR(drift_frames, ran_ahead_frames, 4 * 48 + 8) << block;
    }
  }
}

TEST(Wave, UnderrunsRaiseTheThresholdAndElevenFailedWritesAreAnError) {
  WaveDesktop desktop;
  ASSERT_EQ(desktop.module->InitPlayout(), 0);
  std::vector<int> thresholds = {desktop.ThresholdMs()};
  const ScopedFault fault("waveOutWrite", MMSYSERR_ERROR);
  ASSERT_EQ(desktop.module->StartPlayout(), 0);
  // Writes come every few milliseconds: a second without eleven of them is a fault of its own, not a reason to hang.
  for (int waited_ms = 0; fault.Hits() < 11 && waited_ms < 1000; ++waited_ms) {
    EXPECT_FALSE(desktop.log.Contains("kPlayoutError"));
    if (thresholds.back() != desktop.ThresholdMs()) thresholds.push_back(desktop.ThresholdMs());
    Sleep(1);
  }
  ASSERT_GE(fault.Hits(), 11);
  EXPECT_THAT(thresholds, ElementsAre(80, 95, 110, 140));
  EXPECT_EQ(desktop.log.Count("kPlayoutError message posted: _writeErrors=11"), 1);
  // However often it runs dry, the output queue is never asked to hold more than 150 ms.
  for (int ms = 0; ms < 1000; ++ms, Sleep(1)) {
    if (thresholds.back() != desktop.ThresholdMs()) thresholds.push_back(desktop.ThresholdMs());
  }
  EXPECT_THAT(thresholds, ElementsAre(80, 95, 110, 140, 150));
}

TEST(Wave, ASlowPositionIsGivenUpForCountingHeaders) {
  WaveDesktop desktop({.position_speed = 0.9});
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(3000);
  // A position that is not trusted gives no clock drift either. Read once the recording thread has stopped writing.
  desktop.module->StopRecording();
  EXPECT_EQ(desktop.engine.circumstances.back().clock_drift, 0);
  // Traced by the utility module without the device's id.
  EXPECT_EQ(desktop.log.Count("Modification #1: _useHeader = 1, _minPlayBufDelay = 80[4096, 3, -1]"), 1);
  EXPECT_EQ(desktop.log.Count("Modification #2: _useHeader = 2, _minPlayBufDelay = 100[4096, 3, -1]"), 1);
  EXPECT_GE(desktop.ThresholdMs(), 100);
  EXPECT_EQ(desktop.speaker.underruns(), 0);
}

TEST(Wave, AfterTwoModificationsFurtherActionsAreRequired) {
  WaveDesktop desktop({.position_speed = 0.5});
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(6000);
  desktop.module->Terminate();
  EXPECT_EQ(desktop.log.Count("Modification #"), 2);
  EXPECT_GE(desktop.log.Count("further actions are required!"), 1);
}

// A position that stands still is not trusted for the delay: the queued headers, 10 ms each, are counted instead, less
// the half of the first that has been played, 6 ms.
TEST(Wave, AStalledPositionGivesTheQueuedHeadersLessHalfOfTheFirst) {
  WaveDesktop desktop({.position_speed = 0});
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(1000);
  ASSERT_EQ(desktop.module->StopRecording(), 0);
  uint16_t playout_ms = 0;
  ASSERT_EQ(desktop.module->PlayoutDelay(&playout_ms), 0);
  EXPECT_GT(playout_ms, 0);
  EXPECT_EQ(playout_ms % 10, 4) << playout_ms;
}

// A card whose position runs ahead of what was written is noted at once, and then only every twentieth time. The queue
// then seems empty, so that each estimate is followed by a request for a block.
TEST(Wave, APositionAheadOfTheWrittenSoundIsNotedOnlyNowAndThen) {
  WaveDesktop desktop({.position_speed = 2});
  std::vector<int> notes_by_request;
  desktop.engine.playout.on_block = [&] { notes_by_request.push_back(desktop.log.Count(", ms_Header=")); };
  ASSERT_TRUE(desktop.StartPlayout());
  Sleep(400);
  desktop.module->Terminate();
  std::vector<size_t> noted_at;
  for (size_t request = 0; request < notes_by_request.size(); ++request) {
    const int before = request == 0 ? 0 : notes_by_request[request - 1];
    if (notes_by_request[request] != before) noted_at.push_back(request);
    ASSERT_LE(notes_by_request[request] - before, 1) << request;
  }
  ASSERT_GE(noted_at.size(), 3u);
  EXPECT_LT(noted_at[0], 20u);
  for (size_t i = 1; i < noted_at.size(); ++i) EXPECT_EQ(noted_at[i] - noted_at[i - 1], 20u) << i;
}

// The device's thread restarts its 2 ms timer when six ticks in a row came at least 8 ms apart: here each time the
// engine took 9 ms over a block.
TEST(Wave, SixLateTicksInARowRestartTheTimer) {
  for (const int slow_blocks : {5, 6}) {
    SCOPED_TRACE(slow_blocks);
    WaveDesktop desktop;
    int blocks = 0;
    desktop.engine.playout.on_block = [&] {
      if (++blocks <= slow_blocks) Sleep(9);
    };
    ASSERT_TRUE(desktop.StartPlayout());
    Sleep(300);
    desktop.module->Terminate();
    EXPECT_EQ(desktop.log.Count(" timer issue detected => timer is restarted"), slow_blocks == 6 ? 1 : 0);
  }
}

TEST(Wave, EachCapturedBlockTellsWhetherAKeyWasTyped) {
  WaveDesktop desktop;
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(105);
  standin::TapKey('A');
  Sleep(100);
  desktop.module->Terminate();
  const auto& blocks = desktop.engine.circumstances;
  ASSERT_GT(blocks.size(), 15u);
  EXPECT_EQ(std::ranges::count(blocks, true, &FakeEngine::Circumstances::key_pressed), 1);
}

// Once the output queue holds its threshold, the device asks for one block per block played.
TEST(Wave, AFilledQueueIsToppedUpEveryTenMilliseconds) {
  WaveDesktop desktop;
  std::vector<DWORD> asked_at;
  desktop.engine.playout.on_block = [&] { asked_at.push_back(GetTickCount()); };
  ASSERT_TRUE(desktop.StartPlayout());
  Sleep(3000);
  desktop.module->Terminate();
  ASSERT_GT(asked_at.size(), 250u);
  std::vector<DWORD> gaps_ms;
  for (size_t i = asked_at.size() - 200; i < asked_at.size(); ++i) gaps_ms.push_back(asked_at[i] - asked_at[i - 1]);
  EXPECT_THAT(gaps_ms, testing::Each(10));
  EXPECT_EQ(desktop.speaker.underruns(), 0);
}

// The delays of the last captured block are kept for the engine's queries until playout stops.
TEST(Wave, StoppingPlayoutClearsTheKeptDelays) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(500);
  ASSERT_EQ(module.StopRecording(), 0);
  uint16_t playout_ms = 0;
  uint16_t recording_ms = 0;
  ASSERT_EQ(module.PlayoutDelay(&playout_ms) + module.RecordingDelay(&recording_ms), 0);
  EXPECT_EQ(playout_ms + recording_ms, desktop.engine.circumstances.back().total_delay_ms);
  EXPECT_GT(playout_ms, 0);
  ASSERT_EQ(module.StopPlayout(), 0);
  ASSERT_EQ(module.PlayoutDelay(&playout_ms) + module.RecordingDelay(&recording_ms), 0);
  EXPECT_EQ(playout_ms + recording_ms, 0);
}

// A start waits ten seconds for the device's thread to take it up.
TEST(Wave, AStartThatTheThreadDoesNotTakeUpInTenSecondsFails) {
  for (const DWORD held_ms : {9990, 10010}) {
    SCOPED_TRACE(held_ms);
    WaveDesktop desktop;
    ASSERT_EQ(desktop.module->InitPlayout(), 0);
    const standin::ScopedBlock block("waveOutWrite");
    const Thread releaser([&] {
      Sleep(held_ms);
      block.Release();
    });
    const bool started = held_ms < 10000;
    EXPECT_EQ(desktop.module->StartPlayout(), started ? 0 : -1);
    EXPECT_EQ(desktop.module->IsPlaying(), started);
    EXPECT_EQ(desktop.log.Count("failed to activate playout"), started ? 0 : 1);
  }
}

// The input headers are prepared when recording starts, so only a stop after a start has them to undo.
TEST(Wave, OnlyAStopAfterRecordingUnpreparesTheInputHeaders) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  const auto unprepared = [&] { return desktop.log.Count("waveInUnprepareHeader() will be performed"); };
  ASSERT_EQ(module.InitRecording() + module.StopRecording(), 0);
  EXPECT_EQ(unprepared(), 0);
  ASSERT_TRUE(desktop.StartRecording());
  ASSERT_EQ(module.StopRecording(), 0);
  EXPECT_EQ(unprepared(), 1);
  ASSERT_EQ(module.InitRecording() + module.StopRecording(), 0);
  EXPECT_EQ(unprepared(), 1);
}

// A card that stalls leaves its current buffer partly filled. The device looks at it on five of its passes, 6 ms apart,
// before it gives the buffer up: a card that resumes by then still delivers that block, one that stays silent longer
// loses it. Here the stall comes 5 ms after the third buffer began to fill.
TEST(Wave, APartlyFilledBufferIsWaitedForFivePasses) {
  const Pcm talker = Counter(48000);
  const size_t third_block = 2 * 480;
  for (const auto& [stall_ms, delivered] : {std::pair{14, true}, {24, false}}) {
    SCOPED_TRACE(stall_ms);
    WaveDesktop desktop;
    standin::EndpointConfig config = standin::Microphone(L"Odd packets");
    config.packet_frames = {300};
    standin::Endpoint& microphone = desktop.sound.Add(config);
    microphone.SetSignal(standin::Clip(talker, 1));
    ASSERT_EQ(desktop.module->SetRecordingDevice(L"1"), 0);
    ASSERT_TRUE(desktop.StartRecording());
    Sleep(30);  // Four packets: two blocks and a half.
    microphone.SetStalled(true);
    Sleep(stall_ms);
    microphone.SetStalled(false);
    Sleep(100);
    desktop.module->StopRecording();

    const Pcm heard = Channel(desktop.engine.captured.samples, 0);
    ASSERT_GT(heard.size(), 3 * 480u);
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + third_block, talker.begin()));
    EXPECT_EQ(std::equal(heard.begin() + third_block, heard.begin() + third_block + 480, talker.begin() + third_block),
              delivered);
  }
}

/// What the module reports to its observer on one poll, warnings first.
std::vector<int> PollEvents(AudioDeviceModule& module) {
  struct Observer : AudioDeviceEventObserver {
    void OnErrorIsReported(AudioDeviceErrorCode error) override { events.push_back(100 + error); }
    void OnWarningIsReported(AudioDeviceWarningCode warning) override { events.push_back(warning); }
    std::vector<int> events;
  } observer;
  module.RegisterEventObserver(&observer);
  module.Process();
  module.RegisterEventObserver(nullptr);
  return observer.events;
}

// Warnings and errors that nobody polled for are forgotten when the device is initialised again.
TEST(Wave, InitialisingAgainForgetsWhatNobodyPolledFor) {
  WaveDesktop desktop({.position_speed = 0.9});
  AudioDeviceModule& module = *desktop.module;
  {
    const ScopedFault unwritten("waveOutWrite", MMSYSERR_ERROR, 0, 11);
    desktop.microphone.SetStalled(true);
    ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
    Sleep(800);
  }
  desktop.microphone.SetStalled(false);
  Sleep(5100);
  desktop.microphone.SetStalled(true);
  Sleep(8100);
  for (const char* raised : {"kPlayoutWarning message posted", "kPlayoutError message posted",
                             "kRecordingWarning message posted", "kRecordingError message posted"}) {
    EXPECT_GE(desktop.log.Count(raised), 1) << raised;
  }
  ASSERT_EQ(module.Terminate(), 0);
  ASSERT_EQ(module.Init(), 0);
  EXPECT_THAT(PollEvents(module), testing::IsEmpty());
}

TEST(Wave, LateInputIsAWarningAndNoInputAnError) {
  WaveDesktop desktop;
  ASSERT_TRUE(desktop.StartRecording());
  desktop.microphone.SetStalled(true);
  Sleep(800);
  desktop.microphone.SetStalled(false);
  Sleep(4950);
  EXPECT_EQ(desktop.log.Count("kRecordingWarning"), 0);
  EXPECT_THAT(PollEvents(*desktop.module), testing::IsEmpty());
  Sleep(100);
  EXPECT_EQ(desktop.log.Count("kRecordingWarning"), 1);
  EXPECT_THAT(PollEvents(*desktop.module), ElementsAre(kRecordingWarning));
  desktop.microphone.SetStalled(true);
  Sleep(7900);
  EXPECT_EQ(desktop.log.Count("kRecordingError"), 0);
  EXPECT_THAT(PollEvents(*desktop.module), testing::IsEmpty());
  Sleep(150);
  EXPECT_EQ(desktop.log.Count("kRecordingError"), 1);
  EXPECT_THAT(PollEvents(*desktop.module), ElementsAre(100 + kRecordingError));
}

// A reader that falls more than two seconds behind the card cannot trust the difference, and starts again.
TEST(Wave, ARecordingDelayBeyondTwoSecondsStartsAgainAt20Ms) {
  WaveDesktop desktop;
  std::vector<uint16_t> delays;
  desktop.engine.captured.on_block = [&] {
    desktop.module->RecordingDelay(&delays.emplace_back());
    if (delays.size() == 20) Sleep(2100);
  };
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(2600);
  desktop.module->StopRecording();
  ASSERT_GT(delays.size(), 240u);
  EXPECT_THAT(std::vector(delays.begin(), delays.begin() + 20), testing::Each(testing::Lt(20)));
  EXPECT_EQ(delays[20], 20);
  // While the queued backlog drains, the reader runs ahead of the card and each estimate starts again.
  EXPECT_EQ(desktop.log.Count("msec_read error (res"), std::ranges::count(delays, 20));
  EXPECT_EQ(desktop.log.Count("msec_read error (res"), desktop.log.Count(" wrapCounter 0)"))
      << "the counter never wrapped";
  EXPECT_THAT(std::vector(delays.end() - 20, delays.end()), testing::Each(testing::Lt(20)));
}

TEST(Wave, ABufferThatStaysPartlyFilledIsNotDelivered) {
  WaveDesktop desktop;
  standin::EndpointConfig config = standin::Microphone(L"Odd packets");
  config.packet_frames = {300};
  standin::Endpoint& microphone = desktop.sound.Add(config);
  ASSERT_EQ(desktop.module->SetRecordingDevice(L"1"), 0);
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(30);  // Four packets: two blocks and a half.
  microphone.SetStalled(true);
  Sleep(100);
  desktop.module->StopRecording();
  EXPECT_THAT(desktop.engine.captured.block_frames, ElementsAre(480, 480));
}

TEST(Wave, ARefusedHeaderIsOfferedAgainWithoutLosingSound) {
  WaveDesktop desktop;
  const Pcm talker = Counter(3 * 48000);
  desktop.microphone.SetSignal(standin::Clip(talker, 1));
  const ScopedFault fault("waveInAddBuffer", MMSYSERR_ERROR, 210, 46);
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(3100);
  desktop.module->StopRecording();
  EXPECT_TRUE(SameSamples(Trimmed(Channel(desktop.engine.captured.samples, 0)), talker));
  EXPECT_EQ(desktop.log.Count("_recPutBackDelay increased to 50"), 1);
  EXPECT_EQ(desktop.log.Count("kRecordingError"), 0);

  const ScopedFault lasting("waveInAddBuffer", MMSYSERR_ERROR, 200, 47);
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(1000);
  EXPECT_EQ(desktop.log.Count("kRecordingError message posted: _recPutBackDelay=50"), 1);
  EXPECT_THAT(PollEvents(*desktop.module), ElementsAre(100 + kRecordingError));
}

// A header that cannot be prepared again fails that pass, and is offered again at the next block's turn.
TEST(Wave, AHeaderThatCannotBePreparedAgainFailsThatPassAndLosesNothing) {
  WaveDesktop desktop;
  const Pcm talker = Counter(48000);
  desktop.microphone.SetSignal(standin::Clip(talker, 1));
  const ScopedFault fault("waveInPrepareHeader", MMSYSERR_ERROR, 210, 1);
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(1100);
  desktop.module->StopRecording();
  EXPECT_EQ(fault.Hits(), 1);
  EXPECT_EQ(desktop.log.Count("RecProc() failed"), 1);
  EXPECT_EQ(desktop.log.Count("waveInPrepareHeader("), 1);
  EXPECT_TRUE(SameSamples(Trimmed(Channel(desktop.engine.captured.samples, 0)), talker));
}

TEST(Wave, BadIdsAndFailingCallsGiveErrors) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  for (const wchar_t* id : {L"", L"{render}", L"0x", L"-1", L"1", L"65536", L"00000000000000000000000000000000"}) {
    EXPECT_EQ(module.SetPlayoutDevice(id), -1) << id;
  }
  // The log tells an id that is no number (the empty one too) from one too long to convert and from a failed
  // conversion.
  EXPECT_EQ(desktop.log.Count("SetPlayoutDevice : the id is not a device index"), 5);
  EXPECT_EQ(desktop.log.Count("WideCharToMultiByte(CP_UTF8) need to realloc buffer"), 1);
  {
    const ScopedFault fault("WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(module.SetPlayoutDevice(L"0"), -1);
  }
  EXPECT_EQ(desktop.log.Count("WideCharToMultiByte(CP_UTF8) failed with error code 1113 - 1"), 1);
  char name[kDeviceTextBytes], id[kDeviceTextBytes];
  ASSERT_EQ(module.GetPlayoutDeviceName(kDefaultCommunicationIndex, name, id), 0);
  EXPECT_STREQ(name, "Speakers");
  EXPECT_STREQ(id, "{render}.{0000}");
  EXPECT_THAT(module.GetRecordingDeviceMap()->Snapshot(), ElementsAre(testing::Pair(L"0", L"Microphone")));

  uint16_t left = 0, right = 0;
  EXPECT_EQ(module.SetWaveOutputVolume(1, 2) + module.GetWaveOutputVolume(&left, &right), 0);
  EXPECT_EQ(std::pair(+left, +right), std::pair(1, 2));

  {
    const ScopedFault fault("waveOutOpen", MMSYSERR_ERROR);
    EXPECT_EQ(module.InitPlayout(), -1);
  }
  for (const char* call : {"waveInOpen", "waveInStart"}) {
    const ScopedFault fault(call, MMSYSERR_ERROR);
    EXPECT_FALSE(desktop.StartRecording()) << call;
    EXPECT_EQ(standin::LiveObjects("wave device"), 0) << call;
  }
  EXPECT_TRUE(desktop.StartRecording());
}

TEST(Wave, NamesAndIdsFallBackWhenTheDriverCannotTell) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  char name[kDeviceTextBytes];
  char id[kDeviceTextBytes];
  for (int after_calls : {0, 1}) {
    const ScopedFault fault("waveOutMessage", MMSYSERR_ERROR, after_calls);
    ASSERT_EQ(module.GetPlayoutDeviceName(0, name, id), 0);
    EXPECT_STREQ(id, "Speakers") << "without an instance id, the product name stands for it";
  }
  {
    const ScopedFault fault("waveInMessage", MMSYSERR_ERROR);
    ASSERT_EQ(module.GetRecordingDeviceName(kDefaultCommunicationIndex, name, id), 0);
    EXPECT_STREQ(name, "Microphone");
    EXPECT_STREQ(id, "Microphone");
  }
  {
    const ScopedFault fault("waveOutGetDevCapsW", MMSYSERR_ERROR);
    EXPECT_EQ(module.GetPlayoutDeviceName(0, name, id), -1);
  }
  std::fill_n(name, kDeviceTextBytes, 'x');
  std::fill_n(id, kDeviceTextBytes, 'x');
  EXPECT_EQ(module.GetRecordingDeviceName(0, name, id), 0);
  EXPECT_STREQ(name, "Microphone");
  EXPECT_EQ(name[kDeviceTextBytes - 1] + id[kDeviceTextBytes - 1], 0) << "both fields are zeroed first";
  EXPECT_EQ(module.GetRecordingDeviceName(1, name, id), -1);

  // A text that cannot be converted is left empty, and the log tells how far the id had come.
  const struct {
    int messages_passing;     ///< Of the two that ask for the id; -1: none fails.
    int conversions_passing;  ///< The name's, and the error text of a failed message.
    const char* logged;
  } conversions[] = {{-1, 0, "- 1"}, {-1, 1, "- 4"}, {0, 2, "- 2"}, {1, 2, "- 3"}};
  for (const auto& [messages_passing, conversions_passing, logged] : conversions) {
    const std::optional<ScopedFault> message =
        messages_passing < 0 ? std::nullopt
                             : std::make_optional<ScopedFault>("waveOutMessage", MMSYSERR_ERROR, messages_passing);
    const ScopedFault conversion("WideCharToMultiByte", ERROR_INSUFFICIENT_BUFFER, conversions_passing, 1);
    const int before = desktop.log.Count("WideCharToMultiByte(CP_UTF8) failed with error code 122 ");
    ASSERT_EQ(module.GetPlayoutDeviceName(0, name, id), 0) << logged;
    EXPECT_EQ(desktop.log.Count(std::string("WideCharToMultiByte(CP_UTF8) failed with error code 122 ") + logged), 1)
        << logged;
    EXPECT_EQ(desktop.log.Count("WideCharToMultiByte(CP_UTF8) failed with error code 122 ") - before, 1) << logged;
    EXPECT_STREQ(conversions_passing == 0 ? name : id, "") << logged;
    EXPECT_STREQ(conversions_passing == 0 ? id : name, conversions_passing == 0 ? "{render}.{0000}" : "Speakers")
        << logged;
  }
}

TEST(Wave, TheOutputVolumeNeedsADeviceThatHasOne) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  uint16_t left = 7;
  uint16_t right = 7;
  {
    const ScopedFault fault("waveOutSetVolume", MMSYSERR_ERROR);
    EXPECT_EQ(module.SetWaveOutputVolume(1, 2), -1);
  }
  {
    const ScopedFault fault("waveOutGetVolume", MMSYSERR_ERROR);
    EXPECT_EQ(module.GetWaveOutputVolume(&left, &right), -1);
    EXPECT_EQ(std::pair(+left, +right), std::pair(7, 7));
  }
  EXPECT_TRUE(desktop.log.Contains("no open playout device exists => using default"));
  ASSERT_EQ(module.InitPlayout(), 0);
  EXPECT_EQ(module.SetWaveOutputVolume(0x1234, 0xABCD), 0);
  EXPECT_EQ(module.GetWaveOutputVolume(&left, &right), 0);
  EXPECT_EQ(std::pair(+left, +right), std::pair(0x1234, 0xABCD));
}

TEST(Wave, AnOutputWithoutAVolumeRefusesToSetOrTellOne) {
  for (const DWORD support : {DWORD{0}, WAVECAPS_VOLUME}) {
    WaveDesktop desktop({.output_volume = 0x00050005, .output_support = support});
    AudioDeviceModule& module = *desktop.module;
    uint16_t left = 7;
    uint16_t right = 7;
    const int32_t answer = support == 0 ? -1 : 0;
    EXPECT_EQ(module.SetWaveOutputVolume(1, 2), answer) << support;
    EXPECT_EQ(module.GetWaveOutputVolume(&left, &right), answer) << support;
    EXPECT_EQ(std::pair(+left, +right), support == 0 ? std::pair(7, 7) : std::pair(1, 2)) << support;
    EXPECT_EQ(desktop.log.Count("device does not support volume control using the Wave API"), support == 0 ? 2 : 0);
    EXPECT_EQ(desktop.log.Count("device does not support volume control on both channels"), support == 0 ? 0 : 2);
  }
}

// The Wave device plays and records in the channels that the engine asks for, and the buffer follows.
TEST(Wave, StereoSettingsShapeTheStreams) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  const Pcm stereo = Counter(2 * 9600);
  desktop.engine.playout.samples = stereo;
  desktop.microphone.SetSignal(standin::Clip(stereo, 2));
  ASSERT_EQ(module.EnableStereoPlayout(false), 0);
  ASSERT_EQ(module.EnableStereoRecording(true), 0);
  bool enabled = true;
  EXPECT_TRUE(module.IsStereoPlayoutEnabled(&enabled) == 0 && !enabled);
  EXPECT_TRUE(module.IsStereoRecordingEnabled(&enabled) == 0 && enabled);
  desktop.speaker.StartRecording();
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(500);
  module.Terminate();

  const standin::Recording played = desktop.speaker.TakeRecording();
  EXPECT_TRUE(SameSamples(Trimmed(played.Channel16(0)), Channel(stereo, 0)));
  EXPECT_TRUE(SameSamples(Trimmed(played.Channel16(1)), Channel(stereo, 0))) << "one channel, heard on both";
  EXPECT_TRUE(SameSamples(Trimmed(desktop.engine.captured.samples), stereo));
}

TEST(Wave, EachRoleOpensItsDefaultDevice) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  standin::Endpoint& headset = desktop.sound.Add(standin::Speaker(L"Headset"));
  headset.MakeDefault(standin::Role::kCommunications);
  const auto plays_on = [&](const standin::Endpoint& endpoint) {
    const bool playing = desktop.StartPlayout() && endpoint.running_streams() == 1;
    module.StopPlayout();
    return playing;
  };
  ASSERT_EQ(module.SetPlayoutDevice(kDefaultCommunicationDevice), 0);
  EXPECT_TRUE(plays_on(headset));
  EXPECT_TRUE(desktop.log.Contains("opening default communication device"));
  {
    // Without a communications device the default one plays.
    const ScopedFault fault("waveOutOpen", MMSYSERR_BADDEVICEID, 0, 1);
    EXPECT_TRUE(plays_on(desktop.speaker));
    EXPECT_TRUE(desktop.log.Contains("unable to open default communication device => using default instead"));
  }
  ASSERT_EQ(module.SetPlayoutDevice(kDefaultDevice), 0);
  EXPECT_TRUE(plays_on(desktop.speaker));
  ASSERT_EQ(module.SetPlayoutDevice(uint16_t{1}), 0);
  EXPECT_TRUE(plays_on(headset));
  EXPECT_TRUE(desktop.log.Contains("opening output device corresponding to device ID 1"));
}

TEST(Wave, EachListingNamesTheDevicesUnderTheIndexesTheyHaveNow) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  // A listing comes with every playout set-up. Each entry must name the device that its id selects.
  const auto list = [&] {
    EXPECT_EQ(module.InitPlayout(), 0);
    module.StopPlayout();
    const auto entries = module.GetPlayoutDeviceMap()->Snapshot();
    for (const auto& [id, name] : entries) {
      char selected[kDeviceTextBytes];
      EXPECT_EQ(module.GetPlayoutDeviceName(static_cast<uint16_t>(std::stoi(id)), selected, nullptr), 0) << id;
      EXPECT_EQ(WideToUtf8(name), selected) << id;
    }
    return entries;
  };
  // The first listing is made when the device starts.
  EXPECT_THAT(module.GetPlayoutDeviceMap()->Snapshot(), ElementsAre(Pair(L"0", L"Speakers")));
  desktop.sound.Add(standin::Speaker(L"Headphones"));
  EXPECT_THAT(list(), ElementsAre(Pair(L"0", L"Speakers"), Pair(L"1", L"Headphones")));
  // The headphones move to index 0 when the speakers go.
  desktop.speaker.Remove();
  EXPECT_THAT(list(), ElementsAre(Pair(L"0", L"Headphones")));
  // So does each recording set-up.
  desktop.sound.Add(standin::Microphone(L"Headset"));
  EXPECT_EQ(module.InitRecording(), 0);
  EXPECT_THAT(module.GetRecordingDeviceMap()->Snapshot(),
              ElementsAre(Pair(L"0", L"Microphone"), Pair(L"1", L"Headset")));
}

std::vector<MixerControl> Controls(const std::wstring& owner) {
  return {{MIXERCONTROL_CONTROLTYPE_VOLUME, owner + L" volume"},
          {MIXERCONTROL_CONTROLTYPE_MUTE, owner + L" mute"},
          {MIXERCONTROL_CONTROLTYPE_ONOFF, owner + L" boost"}};
}

const MixerLine kRight = {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, Controls(L"right")};
const MixerLine kOther = {MIXERLINE_COMPONENTTYPE_SRC_LINE, Controls(L"other")};
const MixerLine kSpeakers = {
    MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, {{MIXERCONTROL_CONTROLTYPE_VOLUME, L"master"}}, {kOther}};
const MixerLine kPlainInput = {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {}, {kOther, kRight, kOther}};

TEST(WaveMixer, FindsTheMicrophonesControlsInEachKindOfLine) {
  const MixerControl third_of_four = {MIXERCONTROL_CONTROLTYPE_MUX, L"source", {0, 1, 0, 0}};
  const MixerLine inputs[] = {kPlainInput,
                              {MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                               Controls(L"right"),
                               {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, Controls(L"other")}}},
                              {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {third_of_four}, {kOther, kOther, kRight, kOther}}};
  for (const MixerLine& input : inputs) {
    WaveDesktop desktop({.mixers = {{kSpeakers, input}}});
    AudioDeviceModule& module = *desktop.module;
    // The engine asks these after it has opened the mixers.
    for (const auto query :
         {&AudioDeviceModule::QueryMicrophoneVolumeAvailable, &AudioDeviceModule::QuerySpeakerVolumeAvailable,
          &AudioDeviceModule::QueryMicrophoneBoostAvailable}) {
      bool available = false;
      (module.*query)(&available);
      EXPECT_TRUE(available);
    }
    EXPECT_EQ(module.SetSpeakerVolume(1234) + module.SetMicrophoneVolume(4321) + module.SetMicrophoneBoost(true), 0);
    EXPECT_EQ(desktop.drivers.Value(L"master"), 1234);
    EXPECT_EQ(desktop.drivers.Value(L"right volume"), 4321);
    EXPECT_EQ(desktop.drivers.Value(L"right boost"), 1);
    EXPECT_EQ(desktop.drivers.Value(L"right mute"), 0);
    EXPECT_EQ(module.SetMicrophoneMute(true), 0);
    EXPECT_EQ(desktop.drivers.Value(L"right mute"), 1);
    EXPECT_EQ(module.SetSpeakerMute(true), -1);
    EXPECT_TRUE(desktop.log.Contains("control type           : 0x50030001 (CONTROLTYPE_VOLUME)"));
  }
}

TEST(WaveMixer, AQueryLeavesTheMixerOfAnOpenStreamAlone) {
  WaveDesktop desktop({.mixers = {{kSpeakers, kPlainInput}}});
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.InitPlayout() + module.InitRecording(), 0);
  const ScopedFault fault("mixerOpen", MMSYSERR_ERROR);
  bool speaker = false;
  bool microphone = false;
  module.QuerySpeakerVolumeAvailable(&speaker);
  module.QueryMicrophoneVolumeAvailable(&microphone);
  EXPECT_TRUE(speaker && microphone);
  EXPECT_EQ(module.SetSpeakerVolume(1234) + module.SetMicrophoneVolume(4321), 0);
}

TEST(WaveMixer, TheEnginesGainControlReadsAndSetsTheLevel) {
  // An engine that wants no change answers 0.
  for (const uint32_t wanted : {777u, 1u, 0u}) {
    SCOPED_TRACE(wanted);
    WaveDesktop desktop({.mixers = {{kSpeakers, kPlainInput}}});
    ASSERT_EQ(desktop.module->SetMicrophoneVolume(1000), 0);
    desktop.module->EnableAnalogAgc(true);
    desktop.engine.wanted_mic_level = wanted;
    ASSERT_TRUE(desktop.StartRecording());
    Sleep(1100);
    desktop.module->StopRecording();
    const uint32_t level = wanted == 0 ? 1000 : wanted;
    EXPECT_EQ(desktop.drivers.Value(L"right volume"), level);
    EXPECT_EQ(desktop.engine.circumstances.back().mic_level, level);
  }
}

TEST(WaveMixer, ReadsBackWhatItSetOnTheMixerOfTheSelectedDevice) {
  const MixerLine second_input = {
      MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {}, {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, Controls(L"second")}}};
  const MixerLine second_speakers = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, Controls(L"loud"), {kOther}};
  WaveDesktop desktop({.mixers = {{kSpeakers, kPlainInput}, {second_speakers, second_input}}});
  desktop.sound.Add(standin::Speaker(L"Headphones"));
  desktop.sound.Add(standin::Microphone(L"Headset"));
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.SetPlayoutDevice(uint16_t{1}) + module.SetRecordingDevice(uint16_t{1}), 0);
  ASSERT_EQ(module.InitSpeaker() + module.InitMicrophone(), 0);

  uint32_t volume = 0;
  uint16_t step = 0;
  bool flag = false;
  EXPECT_EQ(module.SetSpeakerVolume(4000) + module.SetMicrophoneVolume(5000), 0);
  EXPECT_TRUE(module.GetSpeakerVolume(&volume) == 0 && volume == 4000);
  EXPECT_TRUE(module.MicrophoneVolume(&volume) == 0 && volume == 5000);
  EXPECT_EQ(desktop.drivers.Value(L"loud volume"), 4000);
  EXPECT_EQ(desktop.drivers.Value(L"second volume"), 5000);
  EXPECT_EQ(desktop.drivers.Value(L"master") + desktop.drivers.Value(L"right volume"), 0);
  // The stand-in's controls range from 0 to 65535 in 192 steps.
  EXPECT_TRUE(module.GetMaxSpeakerVolume(&volume) == 0 && volume == 65535);
  EXPECT_TRUE(module.GetMinSpeakerVolume(&volume) == 0 && volume == 0);
  EXPECT_TRUE(module.GetSpeakerVolumeStepSize(&step) == 0 && step == 192);
  EXPECT_TRUE(module.GetMicrophoneVolumeStepSize(&step) == 0 && step == 192);
  EXPECT_TRUE(module.SetSpeakerMute(true) == 0 && module.GetSpeakerMute(&flag) == 0 && flag);
  EXPECT_TRUE(module.SetSpeakerMute(false) == 0 && module.GetSpeakerMute(&flag) == 0 && !flag);
  EXPECT_TRUE(module.SetMicrophoneMute(true) == 0 && module.GetMicrophoneMute(&flag) == 0 && flag);
  EXPECT_TRUE(module.SetMicrophoneBoost(true) == 0 && module.GetMicrophoneBoost(&flag) == 0 && flag);
  EXPECT_TRUE(module.SetMicrophoneBoost(false) == 0 && module.GetMicrophoneBoost(&flag) == 0 && !flag);
  EXPECT_EQ(desktop.drivers.Value(L"second mute"), 1);
  EXPECT_EQ(desktop.drivers.Value(L"right mute"), 0);
  flag = false;
  EXPECT_TRUE(module.QuerySpeakerMuteAvailable(&flag) == 0 && flag);
  flag = false;
  EXPECT_TRUE(module.QueryMicrophoneMuteAvailable(&flag) == 0 && flag);
}

TEST(WaveMixer, WithoutAMixerEveryControlRefuses) {
  WaveDesktop desktop;
  AudioDeviceModule& module = *desktop.module;
  EXPECT_EQ(module.InitSpeaker(), -1);
  EXPECT_EQ(module.InitMicrophone(), -1);
  EXPECT_FALSE(module.SpeakerIsInitialized() || module.MicrophoneIsInitialized());
  uint32_t volume = 7;
  bool flag = true;
  EXPECT_EQ(module.SetSpeakerVolume(1) + module.GetSpeakerVolume(&volume) + module.SetMicrophoneVolume(1) +
                module.MicrophoneVolume(&volume) + module.MaxMicrophoneVolume(&volume) +
                module.SetMicrophoneMute(true) + module.GetSpeakerMute(&flag),
            -7);
  EXPECT_EQ(volume, 7);
  EXPECT_EQ(desktop.log.Count("no avaliable output mixer exists"), 3);
  EXPECT_EQ(desktop.log.Count("failed to retrive current microphone level"), 1);
  for (const auto query :
       {&AudioDeviceModule::QuerySpeakerVolumeAvailable, &AudioDeviceModule::QuerySpeakerMuteAvailable,
        &AudioDeviceModule::QueryMicrophoneVolumeAvailable, &AudioDeviceModule::QueryMicrophoneBoostAvailable}) {
    flag = true;
    EXPECT_EQ((module.*query)(&flag), 0);
    EXPECT_FALSE(flag);
  }
  // The streams do without.
  EXPECT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
}

// The log is all there is to go by when a user's volumes do not work: the start describes every mixer in full.
TEST(WaveMixer, TheStartDescribesEveryLineAndControl) {
  const MixerControl third_of_four = {MIXERCONTROL_CONTROLTYPE_MUX, L"source", {0, 1, 0, 0}};
  const MixerLine input = {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {third_of_four}, {kOther, kOther, kRight, kOther}};
  WaveDesktop desktop({.mixers = {{kSpeakers, input}}});
  const LogCapture& log = desktop.log;
  const auto lines = [&](const char* text) { return log.Count(text); };
  EXPECT_EQ(lines("Mixer ID 0:"), 1);
  EXPECT_EQ(lines("count of destinations: 2 (+)"), 1);
  EXPECT_EQ(lines("> Destination Line ID 0:"), 1);
  EXPECT_EQ(lines("> Destination Line ID 1:"), 1);
  EXPECT_EQ(lines("# audio source lines   : 4 (+)"), 1);
  EXPECT_EQ(lines(" >> Source Line ID "), 5);
  // The speakers' volume, the MUX, and three controls on each of the five sources.
  EXPECT_EQ(lines(" >> Control ID "), 17);
  EXPECT_EQ(lines("control type           : 0x50030001 (CONTROLTYPE_VOLUME)"), 6);
  EXPECT_EQ(lines("control type           : 0x70010001 (CONTROLTYPE_MUX)"), 1);
  EXPECT_EQ(lines("class type             : 0x70000000 (CT_CLASS_LIST)"), 1);
  EXPECT_EQ(lines("cMultipleItems         : 4"), 1);
  // Volumes count in unsigned units, switches and the MUX's items in boolean ones.
  EXPECT_EQ(lines("min unsigned value     : "), 17);
  EXPECT_EQ(lines("min signed value       : "), 0);
  EXPECT_EQ(lines("unsigned value         : "), 6);
  EXPECT_EQ(lines("boolean value          : 1"), 1);
  EXPECT_EQ(lines("boolean value          : 0"), 13);
  EXPECT_EQ(lines("cSteps                 : "), 17);
}

TEST(WaveMixer, TheStartListsTheItemsOfAListOfTwentyAtMost) {
  for (const size_t items : {20u, 21u}) {
    SCOPED_TRACE(items);
    std::vector<DWORD> values(items, 0);
    values[1] = 1;
    const MixerLine input = {
        MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {{MIXERCONTROL_CONTROLTYPE_MUX, L"source", values}}, {kRight}};
    WaveDesktop desktop({.mixers = {{kSpeakers, input}}});
    const bool listed = items == 20;
    EXPECT_EQ(desktop.log.Count("cMultipleItems > 20"), listed ? 0 : 1);
    EXPECT_EQ(desktop.log.Count("boolean value          : 1"), listed ? 1 : 0);
  }
}

TEST(WaveMixer, WithoutGainControlTheLevelIsLeftAlone) {
  WaveDesktop desktop({.mixers = {{kSpeakers, kPlainInput}}});
  desktop.engine.wanted_mic_level = 777;
  ASSERT_EQ(desktop.module->SetMicrophoneVolume(1000), 0);
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(1100);
  desktop.module->StopRecording();
  EXPECT_EQ(desktop.drivers.Value(L"right volume"), 1000);
  EXPECT_EQ(desktop.engine.circumstances.back().mic_level, 0);

  desktop.module->EnableAnalogAgc(true);
  const ScopedFault fault("mixerSetControlDetails", MMSYSERR_ERROR);
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(1100);
  desktop.module->StopRecording();
  EXPECT_GT(desktop.log.Count("  the required modification of the microphone volume failed"), 0);
  EXPECT_EQ(desktop.engine.circumstances.back().mic_level, 1000);
}

TEST(WaveMixer, EachKindOfLineGivesTheControlsItShould) {
  const auto control = [](DWORD type, const wchar_t* name) { return MixerControl{type, name}; };
  const MixerLine kLine = {MIXERLINE_COMPONENTTYPE_SRC_LINE, {control(MIXERCONTROL_CONTROLTYPE_VOLUME, L"line")}};
  const MixerLine kMicrophone = {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                                 {control(MIXERCONTROL_CONTROLTYPE_VOLUME, L"microphone")}};
  MixerLine inactive_microphone = kMicrophone;
  inactive_microphone.flags = 0;
  const std::vector<MixerControl> masters = {control(MIXERCONTROL_CONTROLTYPE_VOLUME, L"input master"),
                                             control(MIXERCONTROL_CONTROLTYPE_LOUDNESS, L"loudness")};
  const auto mux = [](std::vector<DWORD> items) {
    return std::vector<MixerControl>{{MIXERCONTROL_CONTROLTYPE_MUX, L"mux", std::move(items)}};
  };
  // Every wave-in destination that is live is the microphone line, with whatever controls it gives; only one that is
  // not live leaves the mixer without one.
  const struct {
    const char* name;
    MixerLine input;
    const wchar_t* volume;  // Null: none is found.
    const wchar_t* boost;
    const char* log;
    std::vector<const char*> unsaid = {};
    bool line = true;
  } cases[] = {
      {"masters over one microphone",
       {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, masters, {kMicrophone}},
       L"input master",
       L"loudness",
       "microphone source controls will not be controlled"},
      {"masters over one other source",
       {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, masters, {kLine}},
       L"input master",
       L"loudness",
       "the connected (to be controlled) source is not a microphone type"},
      {"masters over several sources",
       {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, masters, {kMicrophone, kLine}},
       nullptr,
       nullptr,
       "failed to locate valid microphone controls for this mixer"},
      {"a MUX that selects nothing",
       {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, mux({0, 0}), {kMicrophone, kLine}},
       nullptr,
       nullptr,
       "failed to detect which source to control"},
      {"a MUX that selects another source",
       {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, mux({1, 0}), {kMicrophone, kLine}},
       L"line",
       nullptr,
       "the selected (to be controlled) source is not a microphone type"},
      // The selection is read, and the source it names is passed over without a word: the line stays, bare.
      {"a MUX that selects an inactive source",
       {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, mux({0, 1}), {inactive_microphone, kLine}},
       nullptr,
       nullptr,
       "no volume control exists for this microphone line",
       {"MUX selection is", "failed to detect which source to control"}},
      {"an inactive destination",
       {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, masters, {kMicrophone}, 0},
       nullptr,
       nullptr,
       "unable to find a valid microphone destination line",
       {},
       false},
  };
  for (const auto& [name, input, volume, boost, log, unsaid, line] : cases) {
    SCOPED_TRACE(name);
    WaveDesktop desktop({.mixers = {{kSpeakers, input}}});
    AudioDeviceModule& module = *desktop.module;
    EXPECT_EQ(module.InitMicrophone(), line ? 0 : -1);
    EXPECT_EQ(module.MicrophoneIsInitialized(), line);
    EXPECT_EQ(module.SetMicrophoneVolume(4321), volume ? 0 : -1);
    if (volume) {
      EXPECT_EQ(desktop.drivers.Value(volume), 4321);
    }
    EXPECT_EQ(module.SetMicrophoneBoost(true), boost ? 0 : -1);
    if (boost) {
      EXPECT_EQ(desktop.drivers.Value(boost), 1);
    }
    EXPECT_TRUE(desktop.log.Contains(log));
    for (const char* text : unsaid) {
      EXPECT_FALSE(desktop.log.Contains(text)) << text;
    }
  }
}

TEST(WaveMixer, TheFirstLiveSpeakerOrHeadphoneLineIsControlled) {
  const MixerLine disconnected = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                  {{MIXERCONTROL_CONTROLTYPE_VOLUME, L"disconnected"}},
                                  {kOther},
                                  MIXERLINE_LINEF_ACTIVE | MIXERLINE_LINEF_DISCONNECTED};
  const MixerLine sourceless = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                {{MIXERCONTROL_CONTROLTYPE_VOLUME, L"sourceless"}}};
  const MixerLine headphones = {
      MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, {{MIXERCONTROL_CONTROLTYPE_VOLUME, L"headphones"}}, {kOther}};
  WaveDesktop desktop({.mixers = {{disconnected, sourceless, headphones, kSpeakers}}});
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.SetSpeakerVolume(1234), 0);
  EXPECT_EQ(desktop.drivers.Value(L"headphones"), 1234);
  EXPECT_EQ(
      desktop.drivers.Value(L"master") + desktop.drivers.Value(L"disconnected") + desktop.drivers.Value(L"sourceless"),
      0);
}

TEST(WaveMixer, WithoutAnAnswerTheFirstMixerIsTaken) {
  const MixerLine second_speakers = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, Controls(L"loud"), {kOther}};
  WaveDesktop desktop({.mixers = {{kSpeakers, kPlainInput}, {second_speakers, kPlainInput}}});
  desktop.sound.Add(standin::Speaker(L"Headphones"));
  AudioDeviceModule& module = *desktop.module;
  ASSERT_EQ(module.SetPlayoutDevice(uint16_t{1}), 0);
  {
    const ScopedFault fault("mixerGetID", MMSYSERR_ERROR);
    ASSERT_EQ(module.InitSpeaker(), 0);
  }
  ASSERT_EQ(module.SetSpeakerVolume(999), 0);
  EXPECT_EQ(desktop.drivers.Value(L"master"), 999);
  EXPECT_EQ(desktop.drivers.Value(L"loud volume"), 0);
  EXPECT_TRUE(desktop.log.Contains("mixerGetID(MIXER_OBJECTF_HWAVEOUT) failed"));
  ASSERT_EQ(module.InitSpeaker(), 0);
  ASSERT_EQ(module.SetSpeakerVolume(555), 0);
  EXPECT_EQ(desktop.drivers.Value(L"loud volume"), 555) << "asked again, the device names its own mixer";
}

// What the starting log tells of a destination line and of its sources, in their order: people compare these dumps
// line by line.
TEST(WaveMixer, TheStartDescribesADestinationAndItsSourcesInTheirOrder) {
  const MixerLine speakers = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, {}, {{MIXERLINE_COMPONENTTYPE_SRC_LINE}}};
  WaveDesktop desktop({.mixers = {{speakers}}});
  const std::vector<std::string> lines = desktop.log.Lines();
  const auto expect_block = [&](const char* head, const std::vector<const char*>& expected) {
    const auto first =
        std::ranges::find_if(lines, [&](const std::string& line) { return line.find(head) != std::string::npos; });
    ASSERT_GE(lines.end() - first, std::ssize(expected)) << head;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(first[i].starts_with(std::string("TRACE: ") + expected[i])) << i << ": " << first[i];
    }
  };
  expect_block("> Destination Line ID 0:",
               {"> Destination Line ID 0:", "- - -",
                "destination line index : ", "dwLineID               : ", "status & support flags : ",
                "component type         : ", "count of channels      : ", "# audio source lines   : ",
                "# controls             : ", "short name             : ", "full name              : ", "- - -",
                "media device type      : ", "target device ID       : ", "manufacturer ID        : ",
                "product ID             : ", "driver version         : ", "product name           : ", "---"});
  expect_block(" >> Source Line ID 0:",
               {" >> Source Line ID 0:", "destination line index : ", "dwSource               : ",
                "dwLineID               : ", "status & support flags : ", "component type         : ",
                "# controls             : ", "full name              : ", "media device type      : "});
}

TEST(WaveMixer, AMicrophoneWithoutAVolumeHasNoRange) {
  const MixerLine muted_only = {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, {{MIXERCONTROL_CONTROLTYPE_MUTE, L"mute"}}};
  WaveDesktop desktop({.mixers = {{kSpeakers, {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {}, {muted_only}}}}});
  AudioDeviceModule& module = *desktop.module;
  ASSERT_TRUE(module.MicrophoneIsInitialized());
  EXPECT_EQ(desktop.log.Count("  unable to retrieve max microphone volume"), 1);
  EXPECT_EQ(desktop.log.Count("  unable to retrieve min microphone volume"), 1);
  uint32_t volume = 7;
  EXPECT_EQ(module.MaxMicrophoneVolume(&volume), -1);
  EXPECT_TRUE(module.GetMinMicrophoneVolume(&volume) == 0 && volume == 0);
}

TEST(WaveMixer, TerminateClosesTheMixersOfBothSides) {
  WaveDesktop desktop({.mixers = {{kSpeakers, kPlainInput}}});
  ASSERT_TRUE(desktop.module->SpeakerIsInitialized() && desktop.module->MicrophoneIsInitialized());
  EXPECT_EQ(standin::LiveObjects("mixer"), 2);
  ASSERT_EQ(desktop.module->Terminate(), 0);
  EXPECT_EQ(standin::LiveObjects("mixer"), 0);
}

TEST(WaveMixer, RefusesWhatItCannotControl) {
  for (const size_t mixers : {40u, 41u}) {
    WaveDesktop desktop({.mixers = std::vector<std::vector<MixerLine>>(mixers, {kSpeakers})});
    EXPECT_EQ(desktop.module->InitSpeaker(), mixers == 40 ? 0 : -1) << mixers << " mixers";
  }
  WaveDesktop desktop({.mixers = {{kSpeakers, {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, {}, {kOther}}}}});
  EXPECT_EQ(desktop.module->SetMicrophoneVolume(5), -1);
  EXPECT_EQ(desktop.drivers.Value(L"master"), 0) << "control 0 is somebody else's";
  {
    const ScopedFault fault("mixerOpen", MMSYSERR_ERROR);
    EXPECT_EQ(desktop.module->InitSpeaker(), -1);
    EXPECT_EQ(desktop.module->InitMicrophone(), -1);
  }
  bool available = false;
  desktop.module->QuerySpeakerVolumeAvailable(&available);
  EXPECT_TRUE(available);
  EXPECT_FALSE(desktop.module->SpeakerIsInitialized()) << "the query closes what it has opened";
}

/// What a getter of the module gives when it succeeds, else -1; a flag counts as 0 or 1. The value starts at `unlike`,
/// which differs from the answer, so that a getter that writes nothing fails.
template <typename T>
std::function<int()> ValueOf(AudioDeviceModule& module, int32_t (AudioDeviceModule::*getter)(T*), T unlike) {
  return [&module, getter, unlike] {
    T value = unlike;
    return (module.*getter)(&value) == 0 ? static_cast<int>(value) : -1;
  };
}

TEST(Wave, EachOperationAnswersForTheStateItFinds) {
  WaveDesktop desktop({.mixers = {{kSpeakers, kPlainInput}}});
  AudioDeviceModule& module = *desktop.module;
  char name[kDeviceTextBytes];
  const auto playout_buffer = [&module] {
    PlayoutBufferType type = kFixedPlayoutBuffer;
    uint16_t size_ms = 0;
    if (module.GetPlayoutBufferConfig(&type, &size_ms) != 0) return -1;
    return (type == kFixedPlayoutBuffer ? -1 : 1) * size_ms;  // Negative: fixed.
  };
  const auto playout_delay_after = [&module](int ms) {
    return [&module, ms] {
      Sleep(ms);
      uint16_t delay_ms = 0;
      return module.PlayoutDelay(&delay_ms) == 0 ? delay_ms : -1;
    };
  };
  const auto running_streams = [&desktop] {
    return desktop.speaker.running_streams() + desktop.microphone.running_streams();
  };
  /// One operation in its turn, and what it should give; a step that is `needed` ends the test when it fails.
  const struct Step {
    const char* what;
    std::function<int()> run;
    int result;
    bool needed = false;
  } kSteps[] = {
      {"GetActiveAudioLayer", ValueOf(module, &AudioDeviceModule::GetActiveAudioLayer, kDummyAudio), kWindowsWaveAudio},
      {"the periodic timer runs", [&] { return desktop.log.Count("periodic timer (dT=2) is now active"); }, 1},
      {"StartPlayout, not initialised", [&] { return module.StartPlayout(); }, -1},
      {"StartRecording, not initialised", [&] { return module.StartRecording(); }, -1},
      {"QueryStereoPlayoutAvailable", ValueOf(module, &AudioDeviceModule::QueryStereoPlayoutAvailable, false), 1},
      {"QueryStereoRecordingAvailable", ValueOf(module, &AudioDeviceModule::QueryStereoRecordingAvailable, false), 1},
      {"IsStereoPlayoutEnabled", ValueOf(module, &AudioDeviceModule::IsStereoPlayoutEnabled, false), 1},
      {"IsStereoRecordingEnabled: the microphone records one channel",
       ValueOf(module, &AudioDeviceModule::IsStereoRecordingEnabled, true), 0},
      {"GetRecordingSampleRate, known before any stream opens",
       ValueOf(module, &AudioDeviceModule::GetRecordingSampleRate, 0u), 48000},
      {"GetPlayoutSampleRate, known before any stream opens",
       ValueOf(module, &AudioDeviceModule::GetPlayoutSampleRate, 0u), 48000},
      {"MaxMicrophoneVolume", ValueOf(module, &AudioDeviceModule::MaxMicrophoneVolume, 0u), 65535},
      {"GetMinMicrophoneVolume", ValueOf(module, &AudioDeviceModule::GetMinMicrophoneVolume, 65535u), 0},

      // Names and selections by index, at the ends of the range.
      {"GetPlayoutDeviceCount", [&] { return module.GetPlayoutDeviceCount(); }, 1},
      {"GetPlayoutDeviceName(1)", [&] { return module.GetPlayoutDeviceName(1, name, nullptr); }, -1},
      {"GetPlayoutDeviceName(0)",
       [&] { return module.GetPlayoutDeviceName(0, name, nullptr) == 0 && std::string(name) == "Speakers"; }, 1},
      {"GetRecordingDeviceName(0)",
       [&] { return module.GetRecordingDeviceName(0, name, nullptr) == 0 && std::string(name) == "Microphone"; }, 1},
      {"SetPlayoutDevice(1)", [&] { return module.SetPlayoutDevice(uint16_t{1}); }, -1},
      {"SetPlayoutDevice(1) tells the range", [&] { return desktop.log.Count("device index is out of range [0,0]"); },
       1},
      {"SetRecordingDevice(1)", [&] { return module.SetRecordingDevice(uint16_t{1}); }, -1},
      {"SetRecordingDevice(0)", [&] { return module.SetRecordingDevice(uint16_t{0}); }, 0},
      {"SetPlayoutDevice by a name of 31 bytes, which fit",
       [&] { return module.SetPlayoutDevice(std::wstring(31, L'0').c_str()); }, 0},

      // The playout buffer starts adaptive at 80 ms; a fixed size holds until it is changed again.
      {"ConfigurePlayoutBuffer(fixed, 120 ms)", [&] { return module.ConfigurePlayoutBuffer(kFixedPlayoutBuffer, 120); },
       0},
      {"GetPlayoutBufferConfig: fixed at 120 ms", playout_buffer, -120},
      {"ConfigurePlayoutBuffer(adaptive)", [&] { return module.ConfigurePlayoutBuffer(kAdaptivePlayoutBuffer, 0); }, 0},
      {"InitPlayout", [&] { return module.InitPlayout(); }, 0, true},
      {"InitPlayout again", [&] { return module.InitPlayout(); }, 0},
      {"GetPlayoutBufferConfig: adaptive from 80 ms", playout_buffer, 80},

      // A stream that is initialised keeps its device; one that runs keeps its mixer too.
      {"SetPlayoutDevice(0), initialised", [&] { return module.SetPlayoutDevice(uint16_t{0}); }, -1},
      {"SetPlayoutDevice(default), initialised", [&] { return module.SetPlayoutDevice(kDefaultDevice); }, -1},
      {"SetPlayoutDevice(\"0\"), initialised", [&] { return module.SetPlayoutDevice(L"0"); }, -1},
      {"StartPlayout", [&] { return module.StartPlayout(); }, 0, true},
      {"StartPlayout again", [&] { return module.StartPlayout(); }, 0},
      {"InitPlayout, playing", [&] { return module.InitPlayout(); }, -1},
      {"InitSpeaker, playing", [&] { return module.InitSpeaker(); }, -1},
      {"InitRecording and StartRecording", [&] { return desktop.StartRecording(); }, 1, true},
      {"StartRecording again", [&] { return module.StartRecording(); }, 0},
      {"InitRecording, recording", [&] { return module.InitRecording(); }, -1},
      {"InitMicrophone, recording", [&] { return module.InitMicrophone(); }, -1},
      {"SetRecordingDevice(default), recording", [&] { return module.SetRecordingDevice(kDefaultDevice); }, -1},
      {"SetRecordingDevice(\"0\"), recording", [&] { return module.SetRecordingDevice(L"0"); }, -1},
      {"both streams run", running_streams, 2},
      {"PlayoutDelay, playing: something is queued", [&] { return playout_delay_after(300)() > 0; }, 1},
      {"StopPlayout", [&] { return module.StopPlayout(); }, 0},
      {"StopPlayout again", [&] { return module.StopPlayout(); }, 0},
      {"PlayoutDelay, stopped: nothing is queued for playout any more", playout_delay_after(50), 0},
      {"StopRecording", [&] { return module.StopRecording(); }, 0},
      {"StopRecording again", [&] { return module.StopRecording(); }, 0},
      {"no stream runs", running_streams, 0},

      // Terminated, the device forgets its selections.
      {"Terminate", [&] { return module.Terminate(); }, 0},
      {"Terminate again", [&] { return module.Terminate(); }, 0},
      {"Init", [&] { return module.Init(); }, 0, true},
      {"InitPlayout, no device selected", [&] { return module.InitPlayout(); }, -1},
      {"InitRecording, no device selected", [&] { return module.InitRecording(); }, -1},
      {"SetPlayoutDevice(communication)", [&] { return module.SetPlayoutDevice(kDefaultCommunicationDevice); }, 0},
      {"InitPlayout, selected again", [&] { return module.InitPlayout(); }, 0},
  };
  for (const Step& step : kSteps) {
    const int result = step.run();
    EXPECT_EQ(result, step.result) << step.what;
    if (step.needed && result != step.result) return;
  }
}

// The output queue is kept at the fixed size that the engine asks for, or at the adaptive threshold.
TEST(Wave, PlayoutKeepsAsMuchQueuedAsItIsAskedTo) {
  for (const uint16_t fixed_ms : {uint16_t{40}, uint16_t{150}}) {
    WaveDesktop desktop;
    AudioDeviceModule& module = *desktop.module;
    ASSERT_EQ(module.ConfigurePlayoutBuffer(kFixedPlayoutBuffer, fixed_ms), 0);
    std::vector<uint16_t> delays;
    desktop.engine.captured.on_block = [&] { module.PlayoutDelay(&delays.emplace_back()); };
    ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
    Sleep(2000);
    module.Terminate();
    ASSERT_GT(delays.size(), 150u);
    for (size_t i = 100; i < delays.size(); ++i) {
      // Blocks of 10 ms are added while less than the size and 9 ms are queued: the queue stays within a block of
      // the size.
      ASSERT_GE(delays[i], fixed_ms - 10) << i;
      ASSERT_LE(delays[i], fixed_ms + 10) << i;
    }
  }
}

// Of the engine's time on both streams: here 3 ms in each 10 ms.
TEST(Wave, CpuLoadIsTheShareOfTimeSpentInTheEngineWhileRecording) {
  for (const auto& [capture_ms, playout_ms] : {std::pair{3, 0}, {2, 1}}) {
    SCOPED_TRACE(playout_ms);
    WaveDesktop desktop;
    EXPECT_NEAR(desktop.LoadWhileBusy(capture_ms, playout_ms), 30, 1);
    uint16_t load_percent = 100;  // Told afresh once recording stops.
    desktop.module->StopRecording();
    EXPECT_EQ(desktop.module->GetCpuLoad(&load_percent), 0);
    EXPECT_EQ(load_percent, 0);
  }
}

}  // namespace
}  // namespace test
