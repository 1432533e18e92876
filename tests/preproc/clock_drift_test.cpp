// Echo calls with a speaker whose clock runs faster or slower than the microphone's. By default they last long enough
// for a fast speaker to lose the echo without a correction; RAVOAUDIO_DRIFT_MINUTES sets their length, and also runs
// the smaller drift that a headset's microphone has against the machine's speakers. Try 30.
//
// At 0.1% the echo moves by a partition every few seconds, faster than the filter learns it, so much of what is removed
// is the noise stage's work; at 8 kHz, where a partition is twice as long, that is all there is.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "preproc/pre_proc.h"
#include "support/drift_rounds.h"
#include "support/measures.h"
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
  double min_removed_db;
  bool short_run;
};

constexpr Drift kDrifts[] = {
    {16000, "speaker 0.1% fast", 1001, 1000, 15, true},
    {16000, "speaker 0.1% slow", 1000, 1001, 33, true},
    {8000, "speaker 0.1% fast", 1001, 1000, 5, true},
    {8000, "speaker 0.1% slow", 1000, 1001, 5, true},
    // A headset's microphone against the machine's speakers: only when a length is asked for.
    {16000, "speaker 100 ppm fast", 10001, 10000, 30, false},
    {16000, "speaker 100 ppm slow", 10000, 10001, 30, false},
    {8000, "speaker 100 ppm fast", 10001, 10000, 45, false},
    {8000, "speaker 100 ppm slow", 10000, 10001, 45, false},
};

/// 0 when no length is asked for.
/// A call in which the microphone hears only the speaker, through a room, 100 ms late. The render side hands each block
/// over as it starts to play, by the speaker's clock; the capture side cleans each block once it has been recorded.
class DriftingCall {
 public:
  DriftingCall(int rate_hz, const Drift& drift)
      : rate_hz_(rate_hz),
        block_(static_cast<int16_t>(rate_hz / 100)),
        drift_(drift),
        talker_(Speech(rate_hz, 4, Talker::kCaller)),
        heard_(LoopInRoom(talker_, rate_hz), drift.played, drift.recorded),
        near_end_(Silence(rate_hz, 0.1)) {
    int error = 0;
    state_.reset(PreProc_Create(&error));
    EXPECT_EQ(PreProc_Init(state_.get(), rate_hz, rate_hz, rate_hz), 0);
  }

  /// How much of the echo the next round removes, in dB.
  double RemovedDb() {
    const size_t samples = static_cast<size_t>(kRoundS) * rate_hz_;
    near_end_ = Concat(near_end_, Add(heard_.Next(samples), WhiteNoise(rate_hz_, kRoundS, 10, ++rounds_)));
    Pcm out(near_end_.begin(), near_end_.begin() + static_cast<ptrdiff_t>(samples));
    for (size_t at = 0; at < samples; at += block_, ++near_blocks_) {
      while (far_blocks_ * drift_.recorded < (near_blocks_ + 1) * drift_.played) Play();
      int16_t* block = &out[at];
      EXPECT_EQ(PreProc_Process(state_.get(), &block, 1, block_, &block, true, true), 0);
    }
    const double removed_db = -GainDb(Between(near_end_, rate_hz_, 0, kRoundS), out);
    near_end_.erase(near_end_.begin(), near_end_.begin() + static_cast<ptrdiff_t>(samples));
    return removed_db;
  }

 private:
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
  FreedBy<PreProcState, PreProc_Free> state_;
  uint64_t far_blocks_ = 0;
  uint64_t near_blocks_ = 0;
  uint64_t rounds_ = 0;
};

TEST(ClockDrift, KeepsTheEchoRemovedWhileTheClocksDriftApart) {
  for (const Drift& drift : kDrifts) {
    if (AskedDriftMinutes() == 0 && !drift.short_run) continue;
    const int minutes = AskedDriftMinutes() == 0 ? kShortMinutes : AskedDriftMinutes();
    SCOPED_TRACE(testing::Message() << drift.rate_hz << " Hz, " << drift.name);
    DriftingCall call(drift.rate_hz, drift);
    const std::string figures =
        RemovedByRound(minutes, kRoundS, drift.min_removed_db, [&] { return call.RemovedDb(); });
    std::printf("%5d Hz, %-21s dB removed by round:%s\n", drift.rate_hz, drift.name, figures.c_str());
  }
}

}  // namespace
}  // namespace vozerididozirar
