// The engine as a client runs it, on simulated time: 48 kHz stereo devices, all processing on, the speech codec both
// ways. The processor time is that of the whole process, so it includes the stand-in's devices and thread switches.

#include <sched.h>
#include <standin/kernel.h>
#include <standin/sound_system.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <optional>

#include "callback_probe.h"
#include "heap.h"
#include "support/clients.h"
#include "support/files.h"
#include "support/measures.h"
#include "support/speech.h"
#include "yardstick.h"

namespace bench {
namespace {

using namespace varadid;

constexpr int kDeviceRateHz = 48000;
constexpr int kCodecRateHz = 16000;
constexpr int kCodec = kAudioCodecSpeech;
constexpr uint32_t kSettleMs = 3000;

/// Keeps the calling thread, and those it starts, on one processor for its scope. On simulated time they take turns
/// anyway, and waking one on another processor would cost more than much of what is measured.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof(before_), &before_);
    cpu_set_t current{};
    CPU_SET(sched_getcpu(), &current);
    sched_setaffinity(0, sizeof(current), &current);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof(before_), &before_); }

 private:
  cpu_set_t before_{};
};

struct Machine {
  Machine() {
    static const test::Pcm talker = test::Speech(kDeviceRateHz, 10, test::Talker::kPlayer);
    microphone.SetSignal(standin::Clip(talker, 1, /*looped=*/true));
  }

  void LetMicrophoneHearSpeaker() {
    microphone.SetRoom(speaker, {.delay_ms = 60, .impulse_response = {0.4f}, .noise_rms = 0.001f});
  }

  const OneProcessor processor;
  const standin::SimulatedTime time;
  standin::SoundSystem sound;
  standin::Endpoint& speaker = sound.Add(standin::Speaker(L"Speakers", kDeviceRateHz));
  standin::Endpoint& microphone = sound.Add(standin::Microphone(L"Microphone", kDeviceRateHz));
};

/// The other end of a call: it talks for ever, and shows the frames of both directions to whoever asks.
class Peer final : public IAudioFramePlayerNotify, public IAudioFramePackerNotify {
 public:
  using Watcher = std::function<void(std::string_view frame)>;

  explicit Peer(uint32_t first_frame = 0) : index_(first_frame) {}

  bool PullAudioData(AudioFramePacket* packet, int, bool*, double, double) override {
    const std::string& frame = frames_[index_ % frames_.size()];
    packet->frameLength = static_cast<uint16_t>(frame.copy(reinterpret_cast<char*>(packet->payload), frame.size()));
    packet->index = ++index_;
    packet->codecType = kCodec;
    if (on_pulled) on_pulled(frame);
    return true;
  }

  void OnEncodedFrame(const void* data, int length, int, uint32_t, uint8_t) override {
    if (on_sent) on_sent({static_cast<const char*>(data), static_cast<size_t>(length)});
  }

  Watcher on_pulled;
  Watcher on_sent;

 private:
  static const test::Packets& Frames() {
    static const test::Packets frames = test::EncodeAll(*test::OpenEncoder(kCodec), test::Speech(kCodecRateHz, 24));
    return frames;
  }

  const test::Packets& frames_ = Frames();
  uint32_t index_;
};

/// An engine in a voice call, with no stream yet.
struct Call {
  explicit Call(bool processing = true) {
    engine->EnableEchoCancellation(processing);
    engine->EnableNoiseSuppression(processing);
    engine->EnableAutoGainControl(processing);
    engine->Start(kFeatureVOIP);
  }

  void TalkWith(Peer& peer, bool low_latency = false) {
    channel->StartPacker(&peer, kCodec);
    channel->StartPlayer(&peer, /*id=*/1, low_latency);
    Sleep(kSettleMs);
  }

  const test::Owned<IAudioEngine> engine{CreateAudioEngine(nullptr, 0, nullptr, nullptr)};
  const test::Owned<IAudioChannel> channel{engine->CreateAudioChannel()};
};

/// One iteration is one second.
void LetTimePass(benchmark::State& state) {
  for (auto _ : state) Sleep(1000);
  SetAudioSeconds(state, 1);
}

void WholeCall(benchmark::State& state) {
  Machine machine;
  machine.LetMicrophoneHearSpeaker();
  Peer peer;
  const size_t heap_before = HeapBytesInUse();
  Call call;
  call.TalkWith(peer);
  LetTimePass(state);
  state.counters["heap_MB"] = static_cast<double>(HeapBytesInUse() - heap_before) / 1e6;
}
BENCHMARK(WholeCall)->MeasureProcessCPUTime()->Iterations(60);

/// The stand-in's share of the whole call: the same devices and threads, with no block reaching the engine.
void StandInAlone(benchmark::State& state) {
  struct Nowhere final : vozerididozirar::AudioTransport {
    int32_t Recording(int16_t*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t, bool,
                      uint32_t&) override {
      return 0;
    }
    int32_t NeedMorePlayData(uint32_t frames, uint8_t, uint8_t, uint32_t, int16_t*, uint32_t& delivered, int64_t*,
                             int64_t*) override {
      delivered = frames;
      return 0;
    }
  } nowhere;
  Machine machine;
  machine.LetMicrophoneHearSpeaker();
  Peer peer;
  Call call;
  call.TalkWith(peer);
  CAudioCore::Instance()->SetExternalTransport(&nowhere);
  LetTimePass(state);
}
BENCHMARK(StandInAlone)->MeasureProcessCPUTime()->Iterations(60);

/// A call that only listens, to so many talkers at once.
void FramePlayers(benchmark::State& state) {
  constexpr uint32_t kFramesBetweenTalkers = 37;
  const Machine machine;
  std::deque<Peer> peers;
  const Call call(/*processing=*/false);
  for (uint32_t id = 0; id < state.range(0); ++id) {
    call.channel->StartPlayer(&peers.emplace_back(id * kFramesBetweenTalkers), id, /*low_latency=*/false);
  }
  Sleep(kSettleMs);
  LetTimePass(state);
}
BENCHMARK(FramePlayers)->MeasureProcessCPUTime()->Iterations(20)->RangeMultiplier(2)->Range(1, 32);

/// What one block costs the thread of a device, in the whole call.
void DeviceCallback(benchmark::State& state, CallbackCosts CallbackProbe::*direction) {
  Machine machine;
  machine.LetMicrophoneHearSpeaker();
  Peer peer;
  Call call;
  call.TalkWith(peer);
  CallbackProbe probe(/*expected_blocks=*/101 * state.max_iterations);
  for (auto _ : state) Sleep(1000);

  CallbackCosts& costs = probe.*direction;
  state.counters["median_ms"] = costs.PercentileMs(50);
  state.counters["p99.9_ms"] = costs.PercentileMs(99.9);
  state.counters["allocations"] = costs.AllocationsPerBlock();
}
BENCHMARK_CAPTURE(DeviceCallback, capture, &CallbackProbe::capture)->Iterations(100);
BENCHMARK_CAPTURE(DeviceCallback, render, &CallbackProbe::render)->Iterations(100);

/// Sound at the codec's rate, and when it passed some place.
struct Passage {
  Passage() = default;
  explicit Passage(const standin::Recording& recording)
      : start_s(recording.start_seconds),
        pcm(test::Resample(recording.Channel16(0), recording.rate_hz, kCodecRateHz)) {}

  /// A frame passes all at once; it is placed so that its first sample has that time.
  Peer::Watcher FrameWatcher() {
    return [this](std::string_view frame) {
      if (!start_s) start_s = NowSeconds();
      std::string bytes;
      decoder->DecodeToString(test::BytesOf(frame), static_cast<int>(frame.size()), bytes);
      pcm = test::Concat(pcm, test::ToPcm(bytes));
    };
  }

  double MsUntil(const Passage& later) const {
    const auto lag = static_cast<double>(test::FindLag(pcm, later.pcm, kCodecRateHz / 4));
    return 1000 * (later.start_s.value() - start_s.value() + lag / kCodecRateHz);
  }

  static double NowSeconds() {
    LARGE_INTEGER ticks, ticks_per_second;
    QueryPerformanceCounter(&ticks);
    QueryPerformanceFrequency(&ticks_per_second);
    return static_cast<double>(ticks.QuadPart) / static_cast<double>(ticks_per_second.QuadPart);
  }

  test::Decoder decoder = test::OpenDecoder(kCodec);
  std::optional<double> start_s;
  test::Pcm pcm;
};

/// How old the first sample of a frame is when the frame is handed over, and how long that of a pulled frame takes to
/// sound. Both include the device's buffer; the first also the frame's own 20 ms and the codec's look-ahead.
void Delay(benchmark::State& state, bool low_latency) {
  const Machine machine;
  Passage sent, pulled;
  Peer peer;
  Call call;
  call.TalkWith(peer, low_latency);

  peer.on_sent = sent.FrameWatcher();
  peer.on_pulled = pulled.FrameWatcher();
  machine.microphone.StartRecording();
  machine.speaker.StartRecording();
  for (auto _ : state) Sleep(1000);
  state.counters["microphone_to_frame_ms"] = Passage(machine.microphone.TakeRecording()).MsUntil(sent);
  state.counters["frame_to_speaker_ms"] = pulled.MsUntil(Passage(machine.speaker.TakeRecording()));
}
BENCHMARK_CAPTURE(Delay, normal, false)->Iterations(3);
BENCHMARK_CAPTURE(Delay, low_latency, true)->Iterations(3);

}  // namespace
}  // namespace bench
