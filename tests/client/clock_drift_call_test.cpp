// Voice calls in which only the speaker is heard, on a speaker whose clock runs faster or slower than the microphone's.
// By default each lasts long enough for its speaker to lose the echo without a correction; RAVOAUDIO_DRIFT_MINUTES sets
// their length, and also runs other echo delays and the smaller drift that a headset's microphone has against the
// machine's speakers. Try 30. It also runs calls in which the echo moves by whole partitions.

#include <gtest/gtest.h>
#include <standin/kernel.h>
#include <standin/sound_system.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/clients.h"
#include "support/drift_rounds.h"
#include "support/measures.h"
#include "support/sanitizers.h"
#include "support/speech.h"
#include "support/voice_call_room.h"

namespace test {
namespace {

using namespace varadid;

constexpr int kRateHz = 48000;
constexpr int kRoundS = 30;

struct Drift {
  const char* name;
  double speaker_ppm, microphone_ppm;
  int delay_ms;                     ///< Of the echo in the room.
  double min_removed_db;            ///< In every round after the first minute: a few dB under what an hour keeps.
  int short_minutes;                ///< Without a length asked for; 0 runs only when one is.
  double short_min_removed_db = 0;  ///< Instead, in those minutes.
};

// A fast speaker's echo comes 1 ms a second sooner: the 100 ms or so that it lies behind its far end here would be gone
// within two minutes. A slow speaker's comes later, and used to run out of history only after eight.
constexpr int kFastMinutes = 3;
constexpr int kSlowMinutes = kSanitized ? 3 : 11;

constexpr Drift kDrifts[] = {
    // The filter cannot follow an echo that moves so fast; most of what is removed is the noise stage's work.
    {"speaker 0.1% fast", 500, -500, 40, 2, kFastMinutes, 10},
    {"speaker 0.1% slow", -500, 500, 40, 8, kSlowMinutes, 12},
    // Only when a length is asked for: a fast speaker loses most.
    {"speaker 0.1% fast", 500, -500, 12, 4, 0},
    {"speaker 0.1% slow", -500, 500, 12, 10, 0},
    {"speaker 0.1% fast", 500, -500, 60, 4, 0},
    {"speaker 0.1% slow", -500, 500, 60, 10, 0},
    {"speaker 0.1% fast", 500, -500, 90, 4, 0},
    {"speaker 0.1% slow", -500, 500, 90, 12, 0},
    {"speaker 100 ppm fast", 50, -50, 40, 56, 0},
    {"speaker 100 ppm slow", -50, 50, 40, 56, 0},
};

/// The clocks of the rows that run only when a length is asked for, split between the two sides as above.
struct Clocks {
  const char* name;
  double speaker_ppm, microphone_ppm;
  double min_removed_db = 0;  ///< As above, whatever the echo's delay.
};

constexpr Clocks kSteady{"steady clocks", 0, 0, 71};
constexpr Clocks k100PpmFast{"speaker 100 ppm fast", 50, -50, 56};
constexpr Clocks k100PpmSlow{"speaker 100 ppm slow", -50, 50, 56};
// A headset's or a webcam's microphone against the machine's speakers parts by a few ppm to 100.
constexpr Clocks kDevicesDrifts[] = {
    {"speaker 5 ppm fast", 2.5, -2.5, 68},
    {"speaker 5 ppm slow", -2.5, 2.5, 72},
    {"speaker 10 ppm fast", 5, -5, 64},
    {"speaker 10 ppm slow", -5, 5, 71},
    {"speaker 25 ppm fast", 12.5, -12.5, 57},
    {"speaker 25 ppm slow", -12.5, 12.5, 58},
    {"speaker 50 ppm fast", 25, -25, 56},
    {"speaker 50 ppm slow", -25, 25, 56},
    k100PpmFast,
    k100PpmSlow,
};

/// The rows above, and when a length is asked for also their shorter echoes on steady clocks and at the drifts that
/// users' devices have.
std::vector<Drift> AllDrifts() {
  std::vector<Drift> drifts(std::begin(kDrifts), std::end(kDrifts));
  for (int delay_ms : {12, 60, 90}) {
    drifts.push_back({kSteady.name, kSteady.speaker_ppm, kSteady.microphone_ppm, delay_ms, kSteady.min_removed_db, 0});
    for (const Clocks& clocks : kDevicesDrifts) {
      drifts.push_back({clocks.name, clocks.speaker_ppm, clocks.microphone_ppm, delay_ms, clocks.min_removed_db, 0});
    }
  }
  return drifts;
}

/// The speaker plays `far_end` round and round, or a caller's speech.
class DriftingCall {
 public:
  explicit DriftingCall(const Drift& drift, Pcm far_end = {})
      : speaker_(Add(standin::Speaker(L"Speakers"), drift.speaker_ppm)),
        microphone_(Add(standin::Microphone(L"Microphone"), drift.microphone_ppm)),
        far_end_(far_end.empty() ? Speech(16000, 4, Talker::kCaller) : std::move(far_end)) {
    HearTheSpeakerInARoom(microphone_, speaker_, kRateHz, drift.delay_ms);
    StartVoiceCall(*engine_, *capture_, sink_);
    render_->Open(16000, 1, 16, 0);
    render_->Start(&far_end_);
  }

  /// How much of the echo the next round removes, in dB.
  double RemovedDb(int seconds = kRoundS) {
    Sleep(seconds * 1000);
    return -GainDb(microphone_.TakeRecording().Channel16(0), sink_.audio.Take());
  }

  /// From now on the room carries the speaker to the microphone `delay_ms` late.
  void MoveEcho(double delay_ms) { microphone_.SetRoom(speaker_, VoiceCallRoom(kRateHz, delay_ms)); }

 private:
  standin::Endpoint& Add(standin::EndpointConfig config, double clock_ppm) {
    config.clock_ppm = clock_ppm;
    return sound_.Add(config);
  }

  const standin::SimulatedTime time_;
  standin::SoundSystem sound_;
  standin::Endpoint& speaker_;
  standin::Endpoint& microphone_;
  RenderSource far_end_;
  CaptureSink sink_;

  const Owned<IAudioEngine> engine_{CreateAudioEngine(nullptr, 0, nullptr, nullptr)};
  const Owned<IAudioCapture> capture_{engine_->CreateAudioCapture()};
  const Owned<IAudioRender> render_{engine_->CreateAudioRender()};
};

class ClockDriftCall : public testing::TestWithParam<Drift> {};

TEST_P(ClockDriftCall, KeepsTheEchoRemovedWhileTheClocksDriftApart) {
  const Drift& drift = GetParam();
  const bool short_run = AskedDriftMinutes() == 0;
  const int minutes = short_run ? drift.short_minutes : AskedDriftMinutes();
  const double min_db = short_run ? drift.short_min_removed_db : drift.min_removed_db;
  DriftingCall call(drift);
  const std::string figures = RemovedByRound(minutes, kRoundS, min_db, [&] { return call.RemovedDb(); });
  std::printf("%-21s echo %2d ms, dB removed by round:%s\n", drift.name, drift.delay_ms, figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(, ClockDriftCall,
                         testing::ValuesIn(RowsToRun(AllDrifts(),
                                                     [](const Drift& drift) { return drift.short_minutes > 0; })),
                         [](const testing::TestParamInfo<Drift>& info) {
                           return Alphanumeric(info.param.name) + "Echo" + std::to_string(info.param.delay_ms) + "ms";
                         });

using Move = test::Move<Clocks>;

class MovedEchoCall : public testing::TestWithParam<Move> {};

TEST_P(MovedEchoCall, FindsTheEchoAgainSoonAfterItMoves) {
  // Held only to a loose floor: the figures are what count.
  constexpr int kPartitionMs = 4, kDelayMs = 40;
  const int minutes = AskedDriftMinutes();
  const Move& move = GetParam();
  DriftingCall call({move.clocks.name, move.clocks.speaker_ppm, move.clocks.microphone_ppm, kDelayMs, 0, 0},
                    MovedEchoFarEnd(move, 16000));
  ReportMovedEcho(
      MoveName(move), minutes, [&] { return call.RemovedDb(1); },
      [&] { call.MoveEcho(kDelayMs + move.partitions * kPartitionMs); });
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MovedEchoCall);
INSTANTIATE_TEST_SUITE_P(, MovedEchoCall,
                         testing::ValuesIn(RowsWhenAsked(AllMoves({kSteady, k100PpmFast, k100PpmSlow}))),
                         [](const testing::TestParamInfo<Move>& info) { return MoveName(info.param); });

}  // namespace
}  // namespace test
