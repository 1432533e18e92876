// Audio through the real device module and its threads, on the simulated sound system.
#include <objbase.h>
#include <standin/desktop.h>

#include <map>

#include "device/machine.h"

namespace test {
namespace {

using namespace vozerididozirar;
using standin::Clip;
using standin::Encoding;
using standin::FloatMix;
using standin::Flow;
using standin::Format;
using standin::FormatCall;
using standin::Pcm16;
using testing::_;
using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::Field;
using testing::Ge;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Le;
using testing::Pair;

standin::EndpointConfig OnlyMixFormat(Flow flow, const Format& format) {
  return {.flow = flow, .name = L"Card", .mix_format = format};
}

TEST(Streams, TenSecondsOfDuplexAreSampleExact) {
  Desktop desktop;
  const Pcm far_end = Counter(2 * 480'000);
  const Pcm near_end(far_end.rbegin(), far_end.rend());
  desktop.engine.playout.samples = far_end;
  desktop.microphone.SetSignal(Clip(near_end, 2));
  desktop.speaker.StartRecording();

  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(10'100);
  EXPECT_THAT(standin::NamedThreads(), ElementsAre(Pair("core_audio_capture_thread", THREAD_PRIORITY_TIME_CRITICAL),
                                                   Pair("core_audio_render_thread", THREAD_PRIORITY_TIME_CRITICAL)));
  EXPECT_EQ(standin::LiveObjects("scheduler task"), 2);
  EXPECT_EQ(desktop.module->StopRecording(), 0);
  EXPECT_EQ(desktop.module->StopPlayout(), 0);

  EXPECT_TRUE(SameSamples(Trimmed(desktop.speaker.TakeRecording().Interleaved16()), far_end));
  EXPECT_TRUE(SameSamples(Trimmed(desktop.engine.captured.samples), near_end));
  EXPECT_EQ(desktop.speaker.underruns(), 0);
  EXPECT_EQ(desktop.microphone.overruns(), 0);
  EXPECT_THAT(desktop.engine.captured.block_frames, Each(480));
  EXPECT_THAT(desktop.engine.playout.block_frames, Each(480));
  EXPECT_THAT(desktop.engine.TakeEvents(), ElementsAre("render 0", "capture 0"));
  // Ten seconds of blocks are noted once.
  EXPECT_EQ(desktop.log.Count("_deliverData_10sec(1000), _recBlockSize 480"), 1);
}

// The echo canceller relies on this: the reported delay is the time from handing a block over to getting it back.
TEST(Streams, ReportedDelayIsTheRoundTripTime) {
  Desktop desktop;
  desktop.microphone.SetRoom(desktop.speaker, {});
  desktop.engine.playout.samples = Concat(Silence(2 * 48000, 0.5), Pcm(960, 10000));
  std::vector<DWORD> played_at;
  std::vector<DWORD> captured_at;
  desktop.engine.playout.on_block = [&] { played_at.push_back(GetTickCount()); };
  desktop.engine.captured.on_block = [&] { captured_at.push_back(GetTickCount()); };

  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(1000);
  desktop.module->Terminate();

  const Pcm& heard = desktop.engine.captured.samples;
  const size_t block = (std::ranges::find(heard, 10000) - heard.begin()) / 960;
  ASSERT_LT(block, captured_at.size());
  // The playout delay counts up to the end of the block, the round trip from its start. The recording delay comes
  // from the performance counter's ticks, and is cut to whole milliseconds.
  const DWORD round_trip_ms = captured_at[block] - played_at[50] + 10;
  EXPECT_THAT(desktop.engine.circumstances[block].total_delay_ms, AllOf(Ge(round_trip_ms - 1), Le(round_trip_ms)));
  // Speaker and microphone are heard through one audio engine's clock: no block tells of drift between them.
  EXPECT_THAT(desktop.engine.circumstances, Each(Field(&FakeEngine::Circumstances::clock_drift, 0)));
}

TEST(Streams, EveryMixFormatMatchesAPlainModel) {
  const Format formats[] = {FloatMix(48000, 2),
                            FloatMix(8000, 1),
                            FloatMix(22050, 2),
                            FloatMix(44100, 6),
                            FloatMix(32000, 3),
                            FloatMix(192000, 8),
                            {11025, 1, 32, Encoding::kFloat},
                            {88200, 4, 32, Encoding::kFloat},
                            {24000, 2, 16, Encoding::kInteger},
                            {48000, 3, 16, Encoding::kInteger, true, 7}};
  for (const Format& format : formats) {
    SCOPED_TRACE(testing::Message() << format.rate_hz << " Hz, " << format.channels << " channels");
    Machine machine;
    standin::Endpoint& speaker = machine.sound.Add(OnlyMixFormat(Flow::kRender, format));
    standin::Endpoint& microphone = machine.sound.Add(OnlyMixFormat(Flow::kCapture, format));
    machine.Open();

    const size_t frames = format.rate_hz / 5;
    const Pcm stereo = Counter(2 * frames);
    const Pcm wide = Counter(format.channels * frames);
    machine.engine.playout.samples = stereo;
    microphone.SetSignal(Clip(wide, format.channels));
    speaker.StartRecording();
    ASSERT_TRUE(machine.StartLoopback() && machine.StartPlayout() && machine.StartRecording());
    Sleep(400);
    machine.module->Terminate();

    // A plain float mono format is taken to have the mask 1, for which the right channel is played.
    const bool mono = format.channels == 1;
    const Pcm first = Channel(stereo, mono && !format.extensible ? 1 : 0);
    const Pcm second = mono ? first : Channel(stereo, 1);
    const int tolerance = format.encoding == Encoding::kFloat ? 1 : 0;  // Playout scales by 32767, capture by 32768.
    const standin::Recording played = speaker.TakeRecording();
    for (int channel = 0; channel < format.channels; ++channel) {
      EXPECT_TRUE(SameSamples(Trimmed(played.Channel16(channel)),
                              channel == 0   ? first
                              : channel == 1 ? second
                                             : Pcm(),
                              tolerance));
    }
    EXPECT_TRUE(SameSamples(Trimmed(machine.engine.default_loopback.samples), Interleave(first, second), tolerance));
    EXPECT_TRUE(
        SameSamples(Trimmed(machine.engine.captured.samples),
                    Interleave(Channel(wide, 0, format.channels), Channel(wide, mono ? 0 : 1, format.channels))));
    EXPECT_EQ(machine.engine.captured.rate_hz, format.rate_hz);
    EXPECT_THAT(machine.engine.captured.block_frames, Each(format.rate_hz / 100));
    EXPECT_EQ(speaker.underruns(), 0);
  }
}

TEST(Streams, MixFormatsThatWouldBeNoiseAreRefused) {
  const Format formats[] = {{48000, 2, 24, Encoding::kInteger, true, 3},
                            {48000, 2, 32, Encoding::kInteger, true, 3},
                            {48000, 2, 24, Encoding::kInteger},
                            {48000, 2, 16, Encoding::kUnknown, true, 3}};
  for (const Format& format : formats) {
    Desktop desktop;
    desktop.speaker.SetFormats(format, {});
    desktop.microphone.SetFormats(format, {});
    const int objects = standin::LiveObjects("COM object");

    EXPECT_EQ(desktop.module->InitPlayout(), -1);
    EXPECT_EQ(desktop.module->InitRecording(), -1);
    EXPECT_FALSE(desktop.module->InitRecordfromRenderDevice(false));
    EXPECT_THAT(desktop.engine.TakeEvents(), ElementsAre("render -3", "capture -3"));
    EXPECT_EQ(standin::LiveObjects("COM object"), objects);
  }
}

std::string Describe(const std::vector<FormatCall>& calls) {
  std::string text;
  for (const FormatCall& call : calls) {
    text += std::to_string(call.format.rate_hz) + "/" + std::to_string(call.format.channels);
    text += call.kind == FormatCall::Kind::kIsSupported ? "? " : call.format.bits == 16 ? "! " : "!float ";
  }
  return text;
}

TEST(Negotiation, TriesTheCandidatesInOrderAndThenTheMixFormat) {
  Desktop desktop;
  desktop.speaker.SetFormats(FloatMix(48000, 2), {});
  desktop.microphone.SetFormats(FloatMix(48000, 2), {Pcm16(8000, 1), Pcm16(16000, 2)});
  desktop.speaker.TakeFormatCalls();
  desktop.microphone.TakeFormatCalls();

  EXPECT_EQ(desktop.module->InitPlayout(), 0);
  EXPECT_EQ(Describe(desktop.speaker.TakeFormatCalls()),
            "44100/2? 44100/1? 48000/2? 48000/1? 16000/2? 16000/1? 96000/2? 96000/1? 32000/2? 32000/1? 8000/2? "
            "8000/1? 48000/2!float ");
  // Render tells what the system would take instead after each refusal; capture, below, does not.
  const auto suggestions = [&] {
    return desktop.log.Count("closest mix format: #channels=2, samples/sec=48000, bits/sample=32[4, 18, 1]");
  };
  EXPECT_EQ(suggestions(), 12);
  for (const char* line :
       {"render IAudioClient::Initialize() try default mix format",
        "render IAudioClient::Initialize() try default mix format? should try: 1",
        "render IAudioClient::Initialize() sucessfully on default mix format",
        "Engine selected this render format:", "nChannels          : 2", "nSamplesPerSec     : 48000"}) {
    EXPECT_EQ(desktop.log.Count(std::string(line) + "[4096, 18, 1]"), 1) << line;
  }

  EXPECT_EQ(desktop.module->EnableStereoRecording(false), 0);
  EXPECT_EQ(desktop.module->InitRecording(), 0);
  EXPECT_EQ(Describe(desktop.microphone.TakeFormatCalls()),
            "44100/1? 44100/2? 48000/1? 48000/2? 16000/1? 16000/2? 16000/2! ");
  EXPECT_EQ(suggestions(), 12);
  for (const char* line : {"Audio Engine's current capturing mix format:",
                           "Capture IAudioClient::Initialize() try default mix format? should try: 0",
                           "Additional settings:", "_recAudioFrameSize: 4", "_recBlockSize     : 160",
                           "_recChannels      : 2", "dwChannelMask      : 3"}) {
    EXPECT_EQ(desktop.log.Count(std::string(line) + "[4096, 18, 1]"), 1) << line;  // The module's device alone.
  }
  bool stereo = false;
  uint32_t rate_hz = 0;
  desktop.module->IsStereoRecordingEnabled(&stereo);
  desktop.module->GetRecordingSampleRate(&rate_hz);
  EXPECT_TRUE(stereo);
  EXPECT_EQ(rate_hz, 16000);
}

TEST(Negotiation, InitializeIsTriedFiveTimes) {
  for (const int failures : {4, 5}) {
    Desktop desktop;
    desktop.speaker.TakeFormatCalls();
    const standin::ScopedFault fault("IAudioClient::Initialize", E_FAIL, 0, failures);
    EXPECT_EQ(desktop.module->InitPlayout(), 0);
    EXPECT_EQ(Describe(desktop.speaker.TakeFormatCalls()),
              std::string("44100/2? 44100/1? 48000/2? 48000/2! 48000/2! 48000/2! 48000/2! 48000/2! ") +
                  (failures == 5 ? "48000/2!float " : ""));
  }
  Desktop desktop;
  const standin::ScopedFault fault("IAudioClient::Initialize", E_FAIL);
  EXPECT_EQ(desktop.module->InitPlayout(), -1);
  EXPECT_EQ(desktop.log.Count("render IAudioClient::Initialize() failed on default mix format[4, 18, 1]"), 1);
}

TEST(Negotiation, EachStreamAsksForItsFlagsAndBuffer) {
  Desktop desktop;
  standin::Endpoint& headset = desktop.sound.Add(standin::Speaker(L"Headset"));
  const auto opened_with = [](standin::Endpoint& endpoint) {
    const FormatCall call = endpoint.TakeFormatCalls().back();
    return std::pair(call.stream_flags, call.buffer_duration_hns);
  };
  desktop.module->SetPlayoutDevice(headset.id().c_str());

  ASSERT_EQ(desktop.module->InitPlayout(), 0);
  EXPECT_THAT(opened_with(headset), Pair(0x40000, 500'000));
  ASSERT_EQ(desktop.module->InitRecording(), 0);
  EXPECT_THAT(opened_with(desktop.microphone), Pair(0xC0000, 500'000));
  for (const bool low_latency : {true, false}) {
    ASSERT_TRUE(desktop.module->InitRecordfromRenderDevice(low_latency));
    EXPECT_THAT(opened_with(desktop.speaker), Pair(0x20000, low_latency ? 0 : 1'000'000));
    EXPECT_THAT(opened_with(headset), Pair(0x20000, 1'000'000));
    EXPECT_TRUE(desktop.module->StopRecordfromRender());
  }
}

std::vector<uint32_t> RandomPacketSizes() {
  Random random;
  std::vector<uint32_t> sizes(97);
  for (uint32_t& size : sizes) size = random.Between(1, 900);
  sizes[1] = 1;  // The smallest packet there is.
  return sizes;
}

TEST(Loopback, RandomPacketsComeOutGaplessAcrossFormatChanges) {
  Machine machine;
  standin::EndpointConfig config = standin::Speaker(L"Speakers");
  config.packet_frames = RandomPacketSizes();
  standin::Endpoint& speaker = machine.sound.Add(config);
  machine.Open();

  for (const Format& format : {FloatMix(22050, 2), Pcm16(44100, 2), FloatMix(11025, 1), FloatMix(48000, 2)}) {
    SCOPED_TRACE(format.rate_hz);
    const Pcm counter = Counter(size_t{3} * format.rate_hz * format.channels);
    speaker.SetFormats(format, {});
    speaker.SetSignal(Clip(counter, format.channels));
    machine.engine.default_loopback = {};
    ASSERT_TRUE(machine.StartLoopback());
    Sleep(2000);  // Stops in mid-signal, so that part of a block stays behind.
    ASSERT_TRUE(machine.module->StopRecordfromRender());

    const FakeEngine::Stream& received = machine.engine.default_loopback;
    const Pcm expected = format.channels == 1 ? Duplicate(counter) : counter;
    EXPECT_GT(received.block_frames.size(), 190);
    EXPECT_TRUE(SameSamples(received.samples, PcmView(expected).first(received.samples.size())));
    EXPECT_THAT(received.block_frames, Each(format.rate_hz / 100));
    EXPECT_EQ(received.rate_hz, format.rate_hz);
  }
  EXPECT_THAT(machine.engine.selected_loopback.samples, IsEmpty());
}

TEST(Loopback, EachOperationAnswersForItsState) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  EXPECT_FALSE(module.StartRecordfromRender()) << "not initialised";
  EXPECT_TRUE(module.StopRecordfromRender()) << "nothing to stop";
  ASSERT_TRUE(module.InitRecordfromRenderDevice(false));
  desktop.speaker.TakeFormatCalls();
  EXPECT_TRUE(module.InitRecordfromRenderDevice(true));
  EXPECT_THAT(desktop.speaker.TakeFormatCalls(), IsEmpty()) << "a second initialisation changes nothing";
  EXPECT_TRUE(module.StopRecordfromRender()) << "stopped before it started";
  EXPECT_EQ(desktop.speaker.running_streams(), 0);
  EXPECT_FALSE(module.StartRecordfromRender()) << "no longer initialised";

  ASSERT_TRUE(desktop.StartLoopback());
  EXPECT_TRUE(module.StartRecordfromRender());
  Sleep(50);
  // Playout goes to the default speaker, so only the default loopback runs.
  EXPECT_THAT(standin::NamedThreads(), ElementsAre(Pair("core_audio_default_loopback_thread", _)));
  EXPECT_TRUE(module.StopRecordfromRender());
  EXPECT_THAT(standin::NamedThreads(), IsEmpty());
  EXPECT_FALSE(module.StartRecordfromRender());

  // With stereo playout disabled, the loopback tries one channel first too.
  ASSERT_EQ(module.EnableStereoPlayout(false), 0);
  desktop.speaker.TakeFormatCalls();
  ASSERT_TRUE(module.InitRecordfromRenderDevice(false));
  EXPECT_EQ(Describe(desktop.speaker.TakeFormatCalls()), "44100/1? 44100/2? 48000/1? 48000/2? 48000/2! ");
  EXPECT_TRUE(module.StopRecordfromRender());

  desktop.speaker.Remove();
  EXPECT_FALSE(module.InitRecordfromRenderDevice(false)) << "there is no default speaker";
  EXPECT_THAT(desktop.log.Text(), HasSubstr("failed to initialize the system default render enpoint device"));
}

TEST(Loopback, EachStartNotesItsFirstPacket) {
  Desktop desktop;
  desktop.speaker.SetSignal(Clip(Counter(999), 1, true));
  for (int start = 1; start <= 2; ++start) {
    ASSERT_TRUE(desktop.StartLoopback());
    Sleep(50);
    EXPECT_TRUE(desktop.module->StopRecordfromRender());
    EXPECT_EQ(desktop.log.Count("DefaultLoopbackClient::GetBuffer get first packet, available frames: "), start);
  }
}

// Each stream's thread lets go of its client as it ends, and says so.
TEST(Streams, EachThreadReleasesItsClientAsItEnds) {
  Desktop desktop;
  desktop.speaker.SetSignal(Clip(Counter(999), 1, true));
  ASSERT_TRUE(desktop.StartRecording() && desktop.StartLoopback());
  Sleep(50);
  ASSERT_TRUE(desktop.module->StopRecording() == 0 && desktop.module->StopRecordfromRender());
  for (const char* line : {"_Capturing from capturing thread terminated SAFE_RELEASE _ptrClientIn",
                           "_Capturing from capturing thread terminated SAFE_RELEASE _ptrCaptureClient",
                           "_Capturing from capturing thread terminated _UnLock",
                           "_Default_Loopback from rendering thread terminated SAFE_RELEASE _ptrClientDefaultLoopBack",
                           "_Default_Loopback from rendering thread terminated SAFE_RELEASE _ptrDefaultLoopbackClient",
                           "_Default_Loopback from rendering thread terminated _UnLock"}) {
    EXPECT_EQ(desktop.log.Count(line), 1) << line;
  }
}

TEST(Loopback, EachEndpointReachesItsOwnCallbackAndOnlyWhileSomethingPlays) {
  Desktop desktop;
  standin::Endpoint& headset = desktop.sound.Add(standin::Speaker(L"Headset", 16000, 2));
  desktop.engine.playout.samples = Counter(3200);
  desktop.module->SetPlayoutDevice(headset.id().c_str());

  ASSERT_TRUE(desktop.StartLoopback() && desktop.StartPlayout());
  Sleep(500);
  desktop.module->Terminate();

  EXPECT_TRUE(SameSamples(Trimmed(desktop.engine.selected_loopback.samples), Counter(3200)));
  EXPECT_EQ(desktop.engine.selected_loopback.rate_hz, 16000);
  EXPECT_THAT(desktop.engine.default_loopback.samples, IsEmpty());
}

TEST(Capture, SilentPacketsAreZerosWhateverTheyHold) {
  Desktop desktop;
  for (standin::Endpoint* endpoint : {&desktop.speaker, &desktop.microphone}) {
    endpoint->SetSignal(Clip(Counter(1000), 1, true));
    endpoint->SetPacketsSilent(true);
  }
  ASSERT_TRUE(desktop.StartLoopback() && desktop.StartRecording());
  Sleep(108);
  desktop.module->Terminate();

  EXPECT_TRUE(SameSamples(desktop.engine.captured.samples, Pcm(9600)));
  EXPECT_TRUE(SameSamples(desktop.engine.default_loopback.samples, Pcm(9600)));
}

TEST(Capture, RegroupsPacketsAndLowersTheDelayWithinOne) {
  for (const std::vector<uint32_t>& sizes : {std::vector<uint32_t>{441, 882}, RandomPacketSizes()}) {
    Machine machine;
    standin::EndpointConfig config = standin::Microphone(L"Microphone", 44100, 1);
    config.packet_frames = sizes;
    machine.sound.Add(config).SetSignal(Clip(Counter(44100), 1));
    machine.Open();
    // The engine asks for the delay while it handles a block.
    std::vector<uint32_t> queried_ms;
    machine.engine.captured.on_block = [&] {
      uint16_t delay_ms = 0;
      machine.module->RecordingDelay(&delay_ms);
      queried_ms.push_back(delay_ms);
    };
    ASSERT_TRUE(machine.StartRecording());
    Sleep(1100);
    machine.module->Terminate();

    EXPECT_TRUE(SameSamples(Trimmed(machine.engine.captured.samples), Duplicate(Counter(44100))));
    EXPECT_THAT(machine.engine.captured.block_frames, Each(441));
    const auto& blocks = machine.engine.circumstances;
    EXPECT_THAT(blocks, Each(Field(&FakeEngine::Circumstances::total_delay_ms, testing::Lt(100))));
    if (sizes.size() == 2) {
      EXPECT_EQ(blocks[1].total_delay_ms, blocks[2].total_delay_ms + 10);
    }
    // Without playout, the total is the recording delay.
    ASSERT_EQ(queried_ms.size(), blocks.size());
    for (size_t block = 0; block < blocks.size(); ++block) {
      EXPECT_EQ(queried_ms[block], blocks[block].total_delay_ms) << block;
    }
  }
}

TEST(Capture, ReportsATappedKeyOnce) {
  Desktop desktop;
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(55);
  standin::TapKey('A');
  standin::TapKey('B');
  Sleep(20);
  standin::TapKey(0x10);  // Shift is no typing key.
  Sleep(20);
  desktop.module->Terminate();

  EXPECT_EQ(std::ranges::count(desktop.engine.circumstances, true, &FakeEngine::Circumstances::key_pressed), 1);
  EXPECT_TRUE(desktop.engine.circumstances.at(5).key_pressed);
}

TEST(Capture, OnlyTypingKeysCount) {
  Desktop desktop;
  // Taps from the engine's callback, so that each falls between two known blocks.
  const std::map<size_t, uint8_t> taps = {{5, 0x1F}, {8, 0x20}, {11, 0x8F}, {14, 0x90}};
  desktop.engine.captured.on_block = [&] {
    if (const auto tap = taps.find(desktop.engine.circumstances.size()); tap != taps.end()) {
      standin::TapKey(tap->second);
    }
  };
  ASSERT_TRUE(desktop.StartRecording());
  Sleep(200);
  desktop.module->Terminate();
  std::vector<size_t> pressed;
  for (size_t block = 0; block < desktop.engine.circumstances.size(); ++block) {
    if (desktop.engine.circumstances[block].key_pressed) pressed.push_back(block + 1);
  }
  EXPECT_THAT(pressed, ElementsAre(9, 12)) << "the space bar and the key below Num Lock, not the ones beyond";
}

TEST(Capture, AnalogGainControlReadsAndSetsTheMicrophoneLevel) {
  for (const bool enabled : {false, true}) {
    Desktop desktop;
    desktop.module->EnableAnalogAgc(enabled);
    desktop.engine.wanted_mic_level = 51;
    ASSERT_TRUE(desktop.StartRecording());
    Sleep(1100);
    desktop.module->Terminate();

    EXPECT_FLOAT_EQ(desktop.microphone.volume(), enabled ? 0.2f : 1.0f);
    EXPECT_EQ(desktop.engine.circumstances.front().mic_level, enabled ? 255 : 0);
    EXPECT_EQ(desktop.engine.circumstances.back().mic_level, enabled ? 51 : 0);
  }
}

TEST(Streams, TheDelaysAreZeroOnceTheStreamsStop) {
  Desktop desktop;
  AudioDeviceModule& module = *desktop.module;
  desktop.microphone.SetRoom(desktop.speaker, {});
  std::vector<uint16_t> recording_ms;
  desktop.engine.captured.on_block = [&] { module.RecordingDelay(&recording_ms.emplace_back()); };
  ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
  Sleep(300);
  uint16_t delay_ms = 0;
  EXPECT_TRUE(module.PlayoutDelay(&delay_ms) == 0 && delay_ms >= 50 && delay_ms <= 63) << delay_ms;
  EXPECT_EQ(module.StopPlayout() + module.StopRecording(), 0);
  EXPECT_GT(*std::ranges::max_element(recording_ms), 0);
  EXPECT_TRUE(module.PlayoutDelay(&delay_ms) == 0 && delay_ms == 0);
  EXPECT_TRUE(module.RecordingDelay(&delay_ms) == 0 && delay_ms == 0);
}

// Of the engine's time on both streams: here 3 ms in each 10 ms.
TEST(Streams, CpuLoadIsTheShareOfTimeSpentInTheEngine) {
  // The streams call the engine one at a time, and a call that waits for the other counts the wait: so only one
  // stream keeps the engine busy here.
  for (const auto& [capture_ms, playout_ms] : {std::pair{3, 0}, {0, 3}}) {
    SCOPED_TRACE(playout_ms);
    Desktop desktop;
    EXPECT_NEAR(desktop.LoadWhileBusy(capture_ms, playout_ms), 30, 1);
  }
}

TEST(Streams, AvailabilityQueriesLeaveARunningStreamAlone) {
  Desktop desktop;
  for (const bool running : {false, true}) {
    if (running) {
      ASSERT_TRUE(desktop.StartPlayout() && desktop.StartRecording());
    }
    bool playout = false;
    bool recording = false;
    EXPECT_EQ(desktop.module->QueryPlayoutAvailable(&playout), 0);
    EXPECT_EQ(desktop.module->QueryRecordingAvailable(&recording), 0);
    EXPECT_TRUE(playout && recording);
    EXPECT_EQ(desktop.module->IsPlayoutInitialized(), running);
    EXPECT_EQ(desktop.module->IsRecording(), running);
    EXPECT_EQ(desktop.speaker.running_streams() + desktop.microphone.running_streams(), running ? 2 : 0);
  }
}

TEST(Streams, OpeningReportsItsCode) {
  Machine machine;
  machine.module = NewModule();
  machine.module->RegisterAudioCallback(&machine.engine);
  machine.module->Init();
  const auto open_both = [&](int result) {
    machine.engine.TakeEvents();
    EXPECT_EQ(machine.module->InitPlayout(), result);
    EXPECT_EQ(machine.module->InitRecording(), result);
    return machine.engine.TakeEvents();
  };
  EXPECT_THAT(open_both(-1), ElementsAre("render -6", "capture -6"));

  machine.sound.Add(standin::Speaker(L"Speakers"));
  machine.sound.Add(standin::Microphone(L"Microphone"));
  EXPECT_THAT(open_both(-1), ElementsAre("render -2", "capture -2"));
  {
    const standin::ScopedFault fault("QueryPerformanceFrequency", ERROR_INVALID_PARAMETER);
    EXPECT_THAT(open_both(-1), ElementsAre("render -2", "capture -1"));
  }
  machine.module->SetPlayoutDevice(kDefaultDevice);
  machine.module->SetRecordingDevice(kDefaultDevice);
  {
    const standin::ScopedFault fault("IAudioClient::Initialize", E_ACCESSDENIED);
    EXPECT_THAT(open_both(-1), ElementsAre("render -3", "capture -3"));
    EXPECT_THAT(machine.log.Text(), HasSubstr("Core Audio method failed (hr=0x80070005)"));
    // The system's text follows on the same line, without its line break.
    EXPECT_THAT(machine.log.Text(), HasSubstr("Error details: System error 0x80070005.[4, 18, 1]"));
  }
  EXPECT_THAT(open_both(0), ElementsAre("render 0", "capture 0"));
  EXPECT_THAT(open_both(0), IsEmpty());

  ASSERT_TRUE(machine.StartPlayout() && machine.StartRecording());
  EXPECT_THAT(open_both(-1), IsEmpty());
}

// The render thread never waits for the engine: a short block is played as it is, and only noted.
TEST(Streams, AShortPlayoutBlockIsNotedAndPlayed) {
  Desktop desktop;
  desktop.engine.playout.samples = Counter(2 * 4800);
  desktop.speaker.StartRecording();
  ASSERT_TRUE(desktop.StartPlayout());
  Sleep(300);
  desktop.module->StopPlayout();
  EXPECT_TRUE(SameSamples(Trimmed(desktop.speaker.TakeRecording().Interleaved16()), Counter(2 * 4800)));
  EXPECT_EQ(desktop.log.Count("nSamples(480) != _playBlockSize(480)"), 0);
  EXPECT_GT(desktop.log.Count("nSamples(0) != _playBlockSize(480)"), 10);
  EXPECT_EQ(desktop.speaker.underruns(), 0);
}

}  // namespace
}  // namespace test
