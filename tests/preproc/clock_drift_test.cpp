// Echo calls with a speaker whose clock runs faster or slower than the microphone's. By default they last long enough
// for a fast speaker to lose the echo without a correction; RAVOAUDIO_DRIFT_MINUTES sets their length, and also runs
// other echo delays and the smaller drift that a headset's microphone has against the machine's speakers. Try 30.
//
// At 0.1% the echo moves by a partition every few seconds, and the filter's echo path moves along at each step.

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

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

constexpr Drift kDrifts[] = {
    {16000, "speaker 0.1% fast", 1001, 1000, 100, 18, true},
    {16000, "speaker 0.1% slow", 1000, 1001, 100, 28, true},
    {8000, "speaker 0.1% fast", 1001, 1000, 100, 5, true},
    {8000, "speaker 0.1% slow", 1000, 1001, 100, 5, true},
    // Only when a length is asked for: other echo delays, and a headset's microphone against the machine's speakers,
    // each held to the floor measured over an hour. A 12 ms echo at 8 kHz, under two partitions, is lost to a fast
    // speaker: that case fails.
    {16000, "speaker 0.1% fast", 1001, 1000, 12, 9, false},
    {16000, "speaker 0.1% slow", 1000, 1001, 12, 15, false},
    {16000, "speaker 0.1% fast", 1001, 1000, 60, 15, false},
    {16000, "speaker 0.1% slow", 1000, 1001, 60, 15, false},
    {16000, "speaker 0.1% fast", 1001, 1000, 90, 15, false},
    {16000, "speaker 0.1% slow", 1000, 1001, 90, 15, false},
    {8000, "speaker 0.1% fast", 1001, 1000, 12, 5, false},
    {8000, "speaker 0.1% slow", 1000, 1001, 12, 5, false},
    {8000, "speaker 0.1% fast", 1001, 1000, 60, 4, false},
    {8000, "speaker 0.1% slow", 1000, 1001, 60, 5, false},
    {8000, "speaker 0.1% fast", 1001, 1000, 90, 4, false},
    {8000, "speaker 0.1% slow", 1000, 1001, 90, 5, false},
    {16000, "speaker 100 ppm fast", 10001, 10000, 100, 30, false},
    {16000, "speaker 100 ppm slow", 10000, 10001, 100, 30, false},
    {8000, "speaker 100 ppm fast", 10001, 10000, 100, 30, false},
    {8000, "speaker 100 ppm slow", 10000, 10001, 100, 30, false},
};

/// A call in which the microphone hears the speaker through a room, `delay_ms` late, and perhaps a near talker too. The
/// render side hands each block over as it starts to play, by the speaker's clock; the capture side cleans each block
/// once it has been recorded.
class DriftingCall {
 public:
  DriftingCall(const Drift& drift, PcmView near_talker = {})
      : rate_hz_(drift.rate_hz),
        block_(static_cast<int16_t>(drift.rate_hz / 100)),
        drift_(drift),
        talker_(Speech(drift.rate_hz, 4, Talker::kCaller)),
        heard_(LoopInRoom(talker_, drift.rate_hz), drift.played, drift.recorded),
        near_end_(Silence(drift.rate_hz, drift.delay_ms / 1000.0)),
        near_talker_(near_talker) {
    int error = 0;
    state_.reset(PreProc_Create(&error));
    EXPECT_EQ(PreProc_Init(state_.get(), rate_hz_, rate_hz_, rate_hz_), 0);
  }

  /// How much of the echo the next round removes, in dB.
  double RemovedDb() {
    const Pcm out = NextRound();
    return -GainDb(heard_round_, out);
  }

  /// How alike the near talker and what is sent of the next round sound.
  double NearTalkerScore() {
    const size_t from = static_cast<size_t>(rounds_) * kRoundS * rate_hz_;
    const Pcm out = NextRound();
    return EnvelopeCorrelation(near_talker_.subspan(from, out.size()), out, rate_hz_);
  }

 private:
  /// Cleans the next round: what the microphone hears of it, with the near talker's part of it.
  Pcm NextRound() {
    const size_t samples = static_cast<size_t>(kRoundS) * rate_hz_;
    const size_t from = static_cast<size_t>(rounds_) * samples;
    near_end_ = Concat(near_end_, Add(heard_.Next(samples), WhiteNoise(rate_hz_, kRoundS, 10, ++rounds_)));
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
};

class ClockDrift : public testing::TestWithParam<Drift> {};

TEST_P(ClockDrift, KeepsTheEchoRemovedWhileTheClocksDriftApart) {
  const Drift& drift = GetParam();
  if (AskedDriftMinutes() == 0 && !drift.short_run)
    GTEST_SKIP() << "runs when RAVOAUDIO_DRIFT_MINUTES asks for a length";
  const int minutes = AskedDriftMinutes() == 0 ? kShortMinutes : AskedDriftMinutes();
  DriftingCall call(drift);
  const std::string figures = RemovedByRound(minutes, kRoundS, drift.min_removed_db, [&] { return call.RemovedDb(); });
  std::printf("%5d Hz, %-21s echo %3d ms, dB removed by round:%s\n", drift.rate_hz, drift.name, drift.delay_ms,
              figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(, ClockDrift, testing::ValuesIn(kDrifts), [](const testing::TestParamInfo<Drift>& info) {
  std::string name = info.param.name;
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return std::to_string(info.param.rate_hz) + "Hz" + name + "Echo" + std::to_string(info.param.delay_ms) + "ms";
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

}  // namespace
}  // namespace vozerididozirar
