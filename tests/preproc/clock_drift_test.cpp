// Echo calls with a speaker whose clock runs faster or slower than the microphone's. By default they last long enough
// for a fast speaker to lose the echo without a correction; RAVOAUDIO_DRIFT_MINUTES sets their length, and also runs
// other echo delays and the smaller drift that a headset's microphone has against the machine's speakers. Try 30. It
// also runs double talk at each drift for as long, and echoes that move by whole partitions during a call.
//
// At 0.1% the echo moves by a partition every few seconds, and the filter's echo path moves along at each step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "preproc/pre_proc.h"
#include "support/drift_rounds.h"
#include "support/measures.h"
#include "support/sanitizers.h"
#include "support/signals.h"
#include "support/speech.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace {

using namespace test;

constexpr int kRoundS = 30;
constexpr int kShortMinutes = 4;

struct Drift {
  int rate_hz;
  const char* name;
  int played, recorded;  ///< The speaker plays `played` samples while the microphone records `recorded`.
  int delay_ms;          ///< Of the echo.
  double min_removed_db;
  bool short_run;
};

// Each row is held to a few dB under the worst half minute that it kept in an hour, after the first minute.
constexpr Drift kDrifts[] = {
    {16000, "speaker 0.1% fast", 1001, 1000, 100, 14, true},
    {16000, "speaker 0.1% slow", 1000, 1001, 100, 28, true},
    {8000, "speaker 0.1% fast", 1001, 1000, 100, 2, true},
    {8000, "speaker 0.1% slow", 1000, 1001, 100, 4, true},
    // Only when a length is asked for: other echo delays, and a headset's microphone against the machine's speakers.
    {16000, "speaker 0.1% fast", 1001, 1000, 12, 20, false},
    {16000, "speaker 0.1% slow", 1000, 1001, 12, 27, false},
    {16000, "speaker 0.1% fast", 1001, 1000, 60, 14, false},
    {16000, "speaker 0.1% slow", 1000, 1001, 60, 28, false},
    {16000, "speaker 0.1% fast", 1001, 1000, 90, 13, false},
    {16000, "speaker 0.1% slow", 1000, 1001, 90, 34, false},
    {8000, "speaker 0.1% fast", 1001, 1000, 12, 5, false},
    {8000, "speaker 0.1% slow", 1000, 1001, 12, 4, false},
    {8000, "speaker 0.1% fast", 1001, 1000, 60, 3, false},
    {8000, "speaker 0.1% slow", 1000, 1001, 60, 4, false},
    {8000, "speaker 0.1% fast", 1001, 1000, 90, 2, false},
    {8000, "speaker 0.1% slow", 1000, 1001, 90, 4, false},
    {16000, "speaker 100 ppm fast", 10001, 10000, 100, 61, false},
    {16000, "speaker 100 ppm slow", 10000, 10001, 100, 61, false},
    {8000, "speaker 100 ppm fast", 10001, 10000, 100, 61, false},
    {8000, "speaker 100 ppm slow", 10000, 10001, 100, 64, false},
};

/// The clocks of the rows that run only when a length is asked for.
struct Clocks {
  const char* name;
  int played, recorded;
  /// For the rows of the clocks that devices have: as above, whatever the echo's delay, at 16 and at 8 kHz.
  double min_removed_db_16k = 0, min_removed_db_8k = 0;
};

constexpr Clocks kSteady{"steady clocks", 1, 1, 76, 78};
constexpr Clocks k100PpmFast{"speaker 100 ppm fast", 10001, 10000, 61, 61};
constexpr Clocks k100PpmSlow{"speaker 100 ppm slow", 10000, 10001, 61, 61};
// A headset's or a webcam's microphone against the machine's speakers parts by a few ppm to 100; a cheap one by more.
constexpr Clocks k10PpmFast{"speaker 10 ppm fast", 100001, 100000, 75, 75};
constexpr Clocks k10PpmSlow{"speaker 10 ppm slow", 100000, 100001, 75, 75};
constexpr Clocks k25PpmFast{"speaker 25 ppm fast", 40001, 40000, 73, 69};
constexpr Clocks k25PpmSlow{"speaker 25 ppm slow", 40000, 40001, 73, 69};
constexpr Clocks kDevicesDrifts[] = {
    {"speaker 5 ppm fast", 200001, 200000, 75, 76},
    {"speaker 5 ppm slow", 200000, 200001, 75, 76},
    k10PpmFast,
    k10PpmSlow,
    k25PpmFast,
    k25PpmSlow,
    {"speaker 50 ppm fast", 20001, 20000, 70, 66},
    {"speaker 50 ppm slow", 20000, 20001, 70, 66},
    k100PpmFast,
    k100PpmSlow,
};

/// The rows above, and when a length is asked for also each rate and each of their shorter echoes on steady clocks
/// and at the drifts that users' devices have. A 12 ms echo at 8 kHz, under two partitions, comes sooner than the
/// filter's lead: at 100 ppm, where its first step comes within the first two minutes, it runs by default too.
std::vector<Drift> AllDrifts() {
  std::vector<Drift> drifts(std::begin(kDrifts), std::end(kDrifts));
  for (int rate_hz : {16000, 8000}) {
    for (int delay_ms : {12, 60, 90}) {
      std::vector<Clocks> all = {kSteady};
      all.insert(all.end(), std::begin(kDevicesDrifts), std::end(kDevicesDrifts));
      for (const Clocks& clocks : all) {
        const double floor_db = rate_hz == 16000 ? clocks.min_removed_db_16k : clocks.min_removed_db_8k;
        const bool at_100_ppm = clocks.played == k100PpmFast.played || clocks.played == k100PpmSlow.played;
        const bool by_default = rate_hz == 8000 && delay_ms == 12 && at_100_ppm;
        drifts.push_back({rate_hz, clocks.name, clocks.played, clocks.recorded, delay_ms, floor_db, by_default});
      }
    }
  }
  return drifts;
}

/// A call in which the microphone hears the speaker through a room, `delay_ms` late, and perhaps a near talker too. The
/// render side hands each block over as it starts to play, by the speaker's clock; the capture side cleans each block
/// once it has been recorded. The speaker plays `far_end` round and round, or a caller's speech.
class DriftingCall {
 public:
  DriftingCall(const Drift& drift, PcmView near_talker = {}, Pcm far_end = {})
      : rate_hz_(drift.rate_hz),
        block_(static_cast<int16_t>(drift.rate_hz / 100)),
        drift_(drift),
        talker_(far_end.empty() ? Speech(drift.rate_hz, 4, Talker::kCaller) : std::move(far_end)),
        heard_(LoopInRoom(talker_, drift.rate_hz), drift.played, drift.recorded),
        near_end_(Silence(drift.rate_hz, drift.delay_ms / 1000.0)),
        near_talker_(near_talker) {
    int error = 0;
    state_.reset(PreProc_Create(&error));
    EXPECT_EQ(PreProc_Init(state_.get(), rate_hz_, rate_hz_, rate_hz_), 0);
  }

  /// How much of the echo the next round removes, in dB.
  double RemovedDb(int seconds = kRoundS) {
    const Pcm out = NextRound(seconds);
    return -GainDb(heard_round_, out);
  }

  /// How alike the near talker and what is sent of the next round sound.
  double NearTalkerScore() {
    const size_t from = cleaned_;
    const Pcm out = NextRound(kRoundS);
    return EnvelopeCorrelation(near_talker_.subspan(from, out.size()), out, rate_hz_);
  }

  /// From now on the echo comes `samples` later, or sooner when negative: the room, or the latency of a device, has
  /// changed.
  void MoveEcho(int samples) {
    if (samples > 0) near_end_.insert(near_end_.begin(), samples, 0);
    if (samples < 0) near_end_.erase(near_end_.begin(), near_end_.begin() - samples);
  }

 private:
  /// Cleans the next round: what the microphone hears of it, with the near talker's part of it.
  Pcm NextRound(int seconds) {
    const size_t samples = static_cast<size_t>(seconds) * rate_hz_;
    const size_t from = std::exchange(cleaned_, cleaned_ + samples);
    near_end_ = Concat(near_end_, Add(heard_.Next(samples), WhiteNoise(rate_hz_, seconds, 10, ++rounds_)));
    heard_round_.assign(near_end_.begin(), near_end_.begin() + static_cast<ptrdiff_t>(samples));
    near_end_.erase(near_end_.begin(), near_end_.begin() + static_cast<ptrdiff_t>(samples));
    Pcm out = near_talker_.empty() ? heard_round_ : Add(heard_round_, near_talker_.subspan(from, samples));
    for (size_t at = 0; at < samples; at += block_, ++near_blocks_) {
      while (far_blocks_ * drift_.recorded < (near_blocks_ + 1) * drift_.played) Play();
      int16_t* block = &out[at];
      EXPECT_EQ(PreProc_Process(state_.get(), &block, 1, block_, &block, true, true), 0);
    }
    return out;
  }

  void Play() {
    Pcm block(block_);
    for (size_t i = 0; i < block.size(); ++i) block[i] = talker_[(far_blocks_ * block_ + i) % talker_.size()];
    EXPECT_EQ(PreProc_BufferFarend(state_.get(), block.data(), block_), 0);
    ++far_blocks_;
  }

  const int rate_hz_;
  const int16_t block_;
  const Drift drift_;
  const Pcm talker_;
  DriftingLoop heard_;
  Pcm near_end_;  ///< Heard but not yet cleaned.
  Pcm heard_round_;
  PcmView near_talker_;
  FreedBy<PreProcState, PreProc_Free> state_;
  uint64_t far_blocks_ = 0;
  uint64_t near_blocks_ = 0;
  uint64_t rounds_ = 0;
  size_t cleaned_ = 0;  ///< Samples.
};

class ClockDrift : public testing::TestWithParam<Drift> {};

TEST_P(ClockDrift, KeepsTheEchoRemovedWhileTheClocksDriftApart) {
  const Drift& drift = GetParam();
  const int minutes = AskedDriftMinutes() == 0 ? kShortMinutes : AskedDriftMinutes();
  DriftingCall call(drift);
  const std::string figures = RemovedByRound(minutes, kRoundS, drift.min_removed_db, [&] { return call.RemovedDb(); });
  std::printf("%5d Hz, %-21s echo %3d ms, dB removed by round:%s\n", drift.rate_hz, drift.name, drift.delay_ms,
              figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(, ClockDrift,
                         testing::ValuesIn(RowsToRun(AllDrifts(), [](const Drift& drift) { return drift.short_run; })),
                         [](const testing::TestParamInfo<Drift>& info) {
                           return std::to_string(info.param.rate_hz) + "Hz" + Alphanumeric(info.param.name) + "Echo" +
                                  std::to_string(info.param.delay_ms) + "ms";
                         });

TEST(ClockDriftNearTalker, LosesNothingToTheClocksDriftingApartInDoubleTalk) {
  // Both sides talk all the time. Against steady clocks, drift of 100 ppm costs the near talker nothing that can be
  // measured, and 0.1% a little: the worst half minute after the first minute sounds less alike by no more than that.
  constexpr int kMinutes = kSanitized ? 2 : 3;
  const Pcm near_talker = Speech(16000, kMinutes * 60, Talker::kPlayer);
  const auto worst_score = [&](int played, int recorded) {
    DriftingCall call({16000, "", played, recorded, 100, 0, true}, near_talker);
    double worst = 1;
    for (int round = 0; round < kMinutes * 60 / kRoundS; ++round) {
      const double score = call.NearTalkerScore();
      if (round >= 60 / kRoundS) worst = std::min(worst, score);
    }
    return worst;
  };
  const double steady = worst_score(1000, 1000);
  struct Case {
    int played, recorded;
    double most_lost;
  } const kCases[] = {{10001, 10000, 0.01}, {10000, 10001, 0.01}, {1001, 1000, 0.07}, {1000, 1001, 0.07}};
  for (const auto& c : kCases) {
    // Under a sanitizer only the fast speaker at 0.1%: the other cases would take minutes more there.
    if (kSanitized && c.played <= c.recorded * 1.0005) continue;
    const double drifting = worst_score(c.played, c.recorded);
    std::printf("speaker plays %5d while the microphone records %5d: worst score %.3f against %.3f\n", c.played,
                c.recorded, drifting, steady);
    EXPECT_GT(drifting, steady - c.most_lost) << c.played << " against " << c.recorded;
  }
}

/// Each drift with the worst half minute's score that it must keep: a little under what it kept in an hour.
struct DoubleTalk {
  Clocks clocks;
  double min_score;
};

constexpr DoubleTalk kDoubleTalks[] = {
    {kSteady, 0.80},
    {k10PpmFast, 0.80},
    {k10PpmSlow, 0.80},
    {k25PpmFast, 0.80},
    {k25PpmSlow, 0.80},
    {k100PpmFast, 0.80},
    {k100PpmSlow, 0.80},
    {{"speaker 0.1% fast", 1001, 1000}, 0.73},
    {{"speaker 0.1% slow", 1000, 1001}, 0.75},
};

class ClockDriftDoubleTalk : public testing::TestWithParam<DoubleTalk> {};

TEST_P(ClockDriftDoubleTalk, KeepsTheNearTalkerInEveryHalfMinute) {
  // As above, for as long as is asked: at 10 ppm a step of the drift comes only every six or seven minutes, so a short
  // call would see none.
  const int minutes = AskedDriftMinutes();
  const Clocks& clocks = GetParam().clocks;
  const Pcm near_talker = Speech(16000, minutes * 60, Talker::kPlayer);
  DriftingCall call({16000, clocks.name, clocks.played, clocks.recorded, 100, 0, false}, near_talker);
  std::string figures;
  double worst = 1;
  for (int round = 0; round < minutes * 60 / kRoundS; ++round) {
    const double score = call.NearTalkerScore();
    char figure[16];
    std::snprintf(figure, sizeof figure, " %.3f", score);
    figures += figure;
    if (round >= 60 / kRoundS) worst = std::min(worst, score);
  }
  std::printf("%-21s near talker's score by round:%s\n", clocks.name, figures.c_str());
  std::printf("%-21s worst after the first minute: %.3f\n", clocks.name, worst);
  EXPECT_GT(worst, GetParam().min_score);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClockDriftDoubleTalk);
INSTANTIATE_TEST_SUITE_P(, ClockDriftDoubleTalk, testing::ValuesIn(RowsWhenAsked(kDoubleTalks)),
                         [](const testing::TestParamInfo<DoubleTalk>& info) {
                           return Alphanumeric(info.param.clocks.name);
                         });

using Move = test::Move<Clocks>;

class MovedEcho : public testing::TestWithParam<Move> {};

TEST_P(MovedEcho, FindsTheEchoAgainSoonAfterItMoves) {
  // Held only to a loose floor: the figures are what count.
  constexpr int kRateHz = 16000, kPartition = 64;
  const int minutes = AskedDriftMinutes();
  const Move& move = GetParam();
  DriftingCall call({kRateHz, move.clocks.name, move.clocks.played, move.clocks.recorded, 100, 0, false}, {},
                    MovedEchoFarEnd(move, kRateHz));
  ReportMovedEcho(
      MoveName(move), minutes, [&] { return call.RemovedDb(1); }, [&] { call.MoveEcho(move.partitions * kPartition); });
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MovedEcho);
INSTANTIATE_TEST_SUITE_P(, MovedEcho, testing::ValuesIn(RowsWhenAsked(AllMoves({kSteady, k100PpmFast, k100PpmSlow}))),
                         [](const testing::TestParamInfo<Move>& info) { return MoveName(info.param); });

}  // namespace
}  // namespace vozerididozirar
