// A long call on drifting clocks and a lossy network. RAVOAUDIO_CALL_MINUTES sets its length; try 60.

#include <gmock/gmock.h>
#include <malloc.h>
#include <standin/kernel.h>
#include <standin/sound_system.h>
#include <windows.h>

#include <cstdio>

#include "support/clients.h"
#include "support/measures.h"
#include "support/sanitizers.h"
#include "support/speech.h"
#include "support/voice_call_room.h"

/// Null unless a sanitizer has taken the heap over.
extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes();  // NOLINT

namespace test {
namespace {

using namespace varadid;

constexpr int kRateHz = 48000;
constexpr int kFrameMs = 20;
constexpr double kSpeakerPpm = -500, kMicrophonePpm = 500;
constexpr double kLoss = 0.05;

// The call repeats in rounds. The far end talks all the time, and the near end joins in towards the end of each.
constexpr int kRoundS = 30, kNearTalkFromS = 22, kNearTalkS = 5;
constexpr int kEchoOnlyS = 20;  // Leaves room for an hour's drift.

int CallMinutes() {
  const char* minutes = std::getenv("RAVOAUDIO_CALL_MINUTES");
  return std::max(minutes ? std::atoi(minutes) : kSanitized ? 1 : 2, 1);
}

double HeapKb() {
  const struct mallinfo2 heap = mallinfo2();
  const auto sanitizer_bytes = __sanitizer_get_current_allocated_bytes;
  return static_cast<double>(sanitizer_bytes ? sanitizer_bytes() : heap.uordblks + heap.hblkhd) / 1024;
}

struct FrameCounter final : IAudioFramePackerNotify {
  void OnEncodedFrame(const void*, int, int, uint32_t, uint8_t) override { ++frames; }

  std::atomic<int> frames = 0;
};

struct Round {
  double echo_removed_db;
  double near_talk_db;  ///< What is sent while both talk, against what the microphone hears.
  double receive_delay_ms;
  double send_lag_ms;  ///< How far the encoded frames are behind the microphone's clock.
  double heap_kb;
};

class LongCall : public testing::Test {
 protected:
  LongCall() {
    const Pcm talk = Speech(kRateHz, kNearTalkS, Talker::kPlayer);
    Pcm near_end = Concat(Silence(kRateHz, kNearTalkFromS), talk);
    near_end.resize(static_cast<size_t>(kRoundS * kRateHz * (1 + kMicrophonePpm / 1e6)));
    microphone_.SetSignal(standin::Clip(near_end, 1, /*looped=*/true));
    HearTheSpeakerInARoom(microphone_, speaker_, kRateHz);
    StartVoiceCall(*engine_, *capture_, sink_);
    channel_->StartPacker(&sent_, kAudioCodecSpeech);
    channel_->StartPlayer(&wire_, 1, /*low_latency=*/false);
  }

  standin::Endpoint& Add(standin::EndpointConfig config, double clock_ppm) {
    config.clock_ppm = clock_ppm;
    return sound_.Add(config);
  }

  double ReceiveDelayMs() { return static_cast<double>(wire_.Backlog() * kFrameMs) + wire_.queued_ms; }

  /// The far end sends by the system's clock, faster than the speaker plays; the client catches up as a real one would.
  void Receive(int seconds) {
    for (int i = 0; i < seconds * 1000 / kFrameMs; ++i, Sleep(kFrameMs)) {
      const std::string& frame = far_end_[next_frame_++ % far_end_.size()];
      network_.Uniform() < kLoss ? wire_.Lose(1) : wire_.Send(frame);
      wire_.catch_up = ReceiveDelayMs() > 160;
      delay_sum_ms_ += ReceiveDelayMs();
    }
  }

  /// Of what is sent against what the microphone hears, over the next seconds.
  double GainOverDb(int seconds) {
    Receive(seconds);
    return GainDb(microphone_.TakeRecording().Channel16(0), sink_.audio.Take());
  }

  Round HoldRound() {
    Round round{};
    delay_sum_ms_ = 0;
    round.echo_removed_db = -GainOverDb(kEchoOnlyS);
    GainOverDb(kNearTalkFromS - kEchoOnlyS);
    round.near_talk_db = GainOverDb(kNearTalkS);
    GainOverDb(kRoundS - kNearTalkFromS - kNearTalkS);
    round.receive_delay_ms = delay_sum_ms_ / (kRoundS * 1000 / kFrameMs);
    round.send_lag_ms = static_cast<double>(time_.ElapsedMs()) * (1 + kMicrophonePpm / 1e6) - sent_.frames * kFrameMs;
    round.heap_kb = HeapKb();
    return round;
  }

  const standin::SimulatedTime time_{0 - static_cast<uint32_t>(CallMinutes() * 60000 / 2 + 5000)};
  standin::SoundSystem sound_;
  standin::Endpoint& speaker_ = Add(standin::Speaker(L"Speakers"), kSpeakerPpm);
  standin::Endpoint& microphone_ = Add(standin::Microphone(L"Microphone"), kMicrophonePpm);

  const Packets far_end_ = EncodeAll(*OpenEncoder(kAudioCodecSpeech), Speech(16000, 24));
  size_t next_frame_ = 0;
  Random network_;
  double delay_sum_ms_ = 0;
  Wire wire_{kAudioCodecSpeech};
  FrameCounter sent_;
  CaptureSink sink_;

  const Owned<IAudioEngine> engine_{CreateAudioEngine(nullptr, 0, nullptr, nullptr)};
  const Owned<IAudioCapture> capture_{engine_->CreateAudioCapture()};
  const Owned<IAudioChannel> channel_{engine_->CreateAudioChannel()};
};

TEST_F(LongCall, MemoryAndDelayStayFlatAcrossTheTickWrap) {
  const DWORD first_tick_ms = GetTickCount();
  const Round first = HoldRound();  // Echo control learns the room, and the buffers reach their sizes.
  std::puts("minute  echo removed  near talk  receive delay  send lag      heap");
  for (int seconds = 2 * kRoundS; seconds <= CallMinutes() * 60; seconds += kRoundS) {
    const Round round = HoldRound();
    std::printf("%6.1f  %9.1f dB  %6.1f dB  %10.0f ms  %5.0f ms  %5.0f kB\n", seconds / 60.0, round.echo_removed_db,
                round.near_talk_db, round.receive_delay_ms, round.send_lag_ms, round.heap_kb);
    EXPECT_GT(round.echo_removed_db, 20);
    EXPECT_GT(round.near_talk_db, -12);
    EXPECT_LT(round.receive_delay_ms, 200);
    EXPECT_NEAR(round.send_lag_ms, first.send_lag_ms, 2 * kFrameMs);
    EXPECT_LT(round.heap_kb, first.heap_kb + 256);
  }
  EXPECT_LT(GetTickCount(), first_tick_ms);
  EXPECT_EQ(speaker_.underruns() + microphone_.overruns(), 0);
}

}  // namespace
}  // namespace test
