#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "preproc/clock_watch.h"
#include "preproc/delay_estimator.h"
#include "preproc/delay_tracker.h"
#include "preproc/echo_core.h"
#include "preproc/echo_filter.h"
#include "preproc/partition_spectrum.h"
#include "support/drift_rounds.h"
#include "support/measures.h"
#include "support/sanitizers.h"
#include "support/signals.h"
#include "support/speech.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace {

using namespace test;

class EchoStage {
 public:
  static constexpr int kFilterBlocks = 6;  ///< Of the filter that the stage runs.

  explicit EchoStage(int rate_hz) : block_(static_cast<int16_t>(rate_hz / 100)) {
    PreEchoCore* core = nullptr;
    EXPECT_EQ(PreEcho_Create(&core), 0);
    core_.reset(core);
    EXPECT_EQ(PreEcho_Init(core, rate_hz), 0);
    EXPECT_EQ(PreEchoFilter_Init(&filter_, rate_hz == 32000 ? 128 : 64, kFilterBlocks, rate_hz), 0);
  }

  /// The far end arrives `burst` blocks at a time. Returns the applied delay after every block.
  std::vector<int> Run(PcmView far_end, PcmView near_end, size_t burst = 1) {
    std::vector<int> delays;
    Pcm echo(block_);
    cleaned.resize(near_end.size());
    told.clear();
    for (size_t at = 0; at < near_end.size(); at += block_) {
      for (size_t i = 0; at % (burst * block_) == 0 && i < burst; ++i) {
        PreEcho_BufferFarend(core_.get(), &far_end[at + i * block_], block_);
      }
      PreEcho_Process(core_.get(), &filter_, &near_end[at], block_, &cleaned[at], echo.data());
      delays.push_back(PreEcho_AppliedDelay(core_.get()));
      told.push_back(PreEcho_TakeDelayChange(core_.get()));
    }
    return delays;
  }

  Pcm cleaned;
  std::vector<bool> told;  ///< After every block: whether the noise stage has been told of a change.

 private:
  const int16_t block_;
  FreedBy<PreEchoCore, PreEcho_Free> core_;
  PreEchoFilter filter_;
};

Pcm Echo(PcmView far_end, int rate_hz, int delay_ms) {
  const double seconds = static_cast<double>(far_end.size()) / rate_hz;
  return Add(Scale(Delay(far_end, rate_hz / 1000 * delay_ms), 0.5), WhiteNoise(rate_hz, seconds, 10, 99));
}

/// From when on the delay is `expected`.
double LockSeconds(const std::vector<int>& delays, int expected) {
  const auto last_other = std::find_if(delays.rbegin(), delays.rend(), [&](int delay) { return delay != expected; });
  return static_cast<double>(delays.rend() - last_other) / 100;
}

TEST(EchoCore, LocksOntoTheDelay) {
  constexpr struct {
    int rate_hz, delay_ms, partitions;
  } kCases[] = {{32000, 20, 3},   {32000, 100, 23}, {32000, 400, 98}, {16000, 20, 3},
                {16000, 100, 23}, {16000, 400, 98}, {8000, 96, 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.delay_ms << " ms");
    for (const Pcm& far_end : {WhiteNoise(c.rate_hz, 2.5), Speech(c.rate_hz, 2.5)}) {
      EchoStage stage(c.rate_hz);
      const auto delays = stage.Run(far_end, Echo(far_end, c.rate_hz, c.delay_ms));
      EXPECT_EQ(delays.front(), 53);
      EXPECT_LE(LockSeconds(delays, c.partitions), 1.5);
      // Before the estimate has held long enough to settle, each change of the delay is told; within half a second of
      // the change before, it cannot have settled.
      for (size_t block = 0, changed = 0; block < delays.size(); ++block) {
        if (block > 0 && delays[block] == delays[block - 1]) continue;
        EXPECT_TRUE(stage.told[block] || block - changed >= 50) << "block " << block;
        changed = block;
      }
    }
  }
}

TEST(EchoCore, StartsAnewOnlyForASettledStepAsLongAsTheFilter) {
  // Once the delay has settled, a step of it that the filter's blocks still span is taken as it comes, as drift would
  // bring it, and the noise stage is not told; a step as long as the filter, or longer, is a new echo: the filter
  // starts anew and the noise stage is told.
  constexpr int kRateHz = 16000, kPartitionMs = 4, kBlocks = EchoStage::kFilterBlocks, kJumpAtS = 4;
  const Pcm far_end = WhiteNoise(kRateHz, 10);
  for (int step : {kBlocks - 1, kBlocks}) {
    SCOPED_TRACE(testing::Message() << "a step of " << step << " partitions");
    const Pcm near_end = Concat(Between(Echo(far_end, kRateHz, 100), kRateHz, 0, kJumpAtS),
                                Between(Echo(far_end, kRateHz, 100 + step * kPartitionMs), kRateHz, kJumpAtS));
    EchoStage stage(kRateHz);
    const auto delays = stage.Run(far_end, near_end);
    const size_t jump_block = kJumpAtS * 100;
    const int before = delays[jump_block - 1];
    const auto moved = std::find(delays.begin() + jump_block, delays.end(), before + step);
    ASSERT_NE(moved, delays.end());
    const size_t at = moved - delays.begin();
    EXPECT_EQ(delays[at - 1], before) << "the delay moves in one step";
    EXPECT_EQ(stage.told[at], step >= kBlocks);
  }
}

TEST(EchoCore, FollowsAJumpOfTheDelay) {
  constexpr int kRateHz = 32000;
  const Pcm far_end = WhiteNoise(kRateHz, 14);
  const Pcm near_end =
      Concat(Between(Echo(far_end, kRateHz, 100), kRateHz, 0, 4), Between(Echo(far_end, kRateHz, 200), kRateHz, 4));
  EchoStage stage(kRateHz);
  const auto delays = stage.Run(far_end, near_end);
  EXPECT_EQ(delays[399], 23);
  EXPECT_LE(LockSeconds(delays, 48), 4 + 8);
  // A jump far longer than the filter is no drift: the filter starts anew, and the noise stage is told, as it comes.
  const auto jump = std::find(delays.begin() + 400, delays.end(), 48);
  ASSERT_NE(jump, delays.end());
  EXPECT_TRUE(stage.told[jump - delays.begin()]);
  EXPECT_LT(GainDb(Between(near_end, kRateHz, 13), Between(stage.cleaned, kRateHz, 13)), -30);
}

TEST(EchoCore, RidesOutAFarEndThatArrivesInBursts) {
  const Pcm far_end = WhiteNoise(16000, 5);
  const Pcm near_end = Echo(far_end, 16000, 100);
  EchoStage stage(16000);
  EXPECT_LE(LockSeconds(stage.Run(far_end, near_end, 5), 23), 1.5);
  EXPECT_LT(GainDb(Between(near_end, 16000, 4), Between(stage.cleaned, 16000, 4)), -30);
}

TEST(EchoCore, TakesTheEchoUpAgainAtOnceWhenTheFarEndComesBackFromAPause) {
  // A far end that stops for a while says nothing of the two clocks: the delay stays, and so does the echo path.
  for (int rate_hz : {16000, 8000}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz");
    constexpr double kBeforeS = 10, kPauseS = 3, kAfterS = 8;
    const Pcm before = Speech(rate_hz, kBeforeS), after = Speech(rate_hz, kAfterS, Talker::kPlayer);
    const Pcm far_end = Concat(Concat(before, Silence(rate_hz, kPauseS)), after);
    const Pcm near_end = Echo(Convolve(far_end, RoomResponse(rate_hz)), rate_hz, 100);
    const auto block = static_cast<int16_t>(rate_hz / 100);
    PreEchoCore* core = nullptr;
    ASSERT_EQ(PreEcho_Create(&core), 0);
    const FreedBy<PreEchoCore, PreEcho_Free> owner(core);
    ASSERT_EQ(PreEcho_Init(core, rate_hz), 0);
    PreEchoFilter filter;
    ASSERT_EQ(PreEchoFilter_Init(&filter, 64, 6, rate_hz), 0);

    Pcm cleaned(near_end.size());
    Pcm echo(block);
    std::set<int> delays_since_settled;
    for (size_t at = 0; at + block <= near_end.size(); at += block) {
      const bool paused = at >= before.size() && at < far_end.size() - after.size();
      if (!paused) PreEcho_BufferFarend(core, &far_end[at], block);
      PreEcho_Process(core, &filter, &near_end[at], block, &cleaned[at], echo.data());
      if (at >= before.size() / 2) delays_since_settled.insert(PreEcho_AppliedDelay(core));
    }
    EXPECT_EQ(delays_since_settled.size(), 1u);
    // The filter takes a second to learn the echo of the new far end; from then on it removes it as before the pause.
    for (double from_s = kBeforeS + kPauseS + 1; from_s + 1 <= kBeforeS + kPauseS + kAfterS; ++from_s) {
      EXPECT_LT(GainDb(Between(near_end, rate_hz, from_s, from_s + 1), Between(cleaned, rate_hz, from_s, from_s + 1)),
                -20)
          << "second from " << from_s << " s";
    }
  }
}

TEST(EchoCore, RefusesBadCallsWithTheirReasonAndKeepsWorking) {
  EXPECT_EQ(PreEcho_Create(nullptr), -1);
  EXPECT_EQ(PreEcho_Free(nullptr), -1);
  EXPECT_EQ(PreEcho_Init(nullptr, 16000), -1);
  EXPECT_EQ(PreEcho_LastError(nullptr), -1);
  EXPECT_EQ(PreEcho_BufferFarend(nullptr, Pcm(160).data(), 160), -1);

  PreEchoCore* core = nullptr;
  ASSERT_EQ(PreEcho_Create(&core), 0);
  const FreedBy<PreEchoCore, PreEcho_Free> owner(core);
  PreEchoFilter filter;
  ASSERT_EQ(PreEchoFilter_Init(&filter, 64, 6, 16000), 0);
  const Pcm in = Counter(320);
  const Pcm untouched(320, 7);
  Pcm cleaned = untouched, echo = untouched;
  const auto process = [&](PreEchoFilter* target, const int16_t* near_end, int16_t count, int16_t* first,
                           int16_t* second) { return PreEcho_Process(core, target, near_end, count, first, second); };
  const auto refused_with = [&](int result) { return result == -1 ? PreEcho_LastError(core) : 0; };
  EXPECT_EQ(PreEcho_LastError(core), 0);

  // Not initialised yet; a missing buffer is named before that.
  EXPECT_EQ(refused_with(PreEcho_BufferFarend(core, in.data(), 160)), kCoreUninitialized);
  EXPECT_EQ(refused_with(process(&filter, in.data(), 160, cleaned.data(), echo.data())), kCoreUninitialized);
  EXPECT_EQ(refused_with(PreEcho_BufferFarend(core, nullptr, 160)), kCoreNullPointer);
  for (int32_t rate_hz : {0, 11025, 44100, 48000}) {
    EXPECT_EQ(refused_with(PreEcho_Init(core, rate_hz)), kCoreBadParameter) << rate_hz;
  }

  ASSERT_EQ(PreEcho_Init(core, 16000), 0);
  // The last reason stays until another call fails.
  EXPECT_EQ(PreEcho_LastError(core), kCoreBadParameter);
  for (int16_t count : {0, -80, 79, 81, 240, 480}) {
    EXPECT_EQ(refused_with(PreEcho_BufferFarend(core, in.data(), count)), kCoreBadParameter) << count;
    EXPECT_EQ(refused_with(process(&filter, in.data(), count, cleaned.data(), echo.data())), kCoreBadParameter)
        << count;
  }
  EXPECT_EQ(refused_with(process(nullptr, in.data(), 160, cleaned.data(), echo.data())), kCoreNullPointer);
  EXPECT_EQ(refused_with(process(&filter, nullptr, 160, cleaned.data(), echo.data())), kCoreNullPointer);
  EXPECT_EQ(refused_with(process(&filter, in.data(), 160, nullptr, echo.data())), kCoreNullPointer);
  EXPECT_EQ(refused_with(process(&filter, in.data(), 160, cleaned.data(), nullptr)), kCoreNullPointer);
  EXPECT_EQ(cleaned, untouched);
  EXPECT_EQ(echo, untouched);
  // A refused rate leaves the core as it was.
  EXPECT_EQ(PreEcho_Init(core, 22050), -1);
  for (int16_t count : {80, 160, 320}) {
    EXPECT_EQ(PreEcho_BufferFarend(core, in.data(), count), 0) << count;
    EXPECT_EQ(process(&filter, in.data(), count, cleaned.data(), echo.data()), 0) << count;
  }

  // At 32 kHz a sub-frame is 160 samples, so 80 make none and nothing is written.
  ASSERT_EQ(PreEcho_Init(core, 32000), 0);
  ASSERT_EQ(PreEchoFilter_Init(&filter, 128, 6, 32000), 0);
  cleaned = echo = untouched;
  EXPECT_EQ(process(&filter, in.data(), 80, cleaned.data(), echo.data()), 0);
  EXPECT_EQ(cleaned, untouched);
  EXPECT_EQ(echo, untouched);
}

/// A call in which the microphone hears only the speaker, through a room, `delay_ms` late, on clocks that drift apart:
/// the speaker plays `played` samples while the microphone records `recorded`. Each far block is handed over as it
/// starts to play, or `far_early_blocks` blocks sooner (later, when negative).
class DriftingEcho {
 public:
  DriftingEcho(int rate_hz, PcmView loop, int played, int recorded, int delay_ms = 100, int far_early_blocks = 0)
      : rate_hz_(rate_hz),
        block_(static_cast<int16_t>(rate_hz / 100)),
        played_(played),
        recorded_(recorded),
        far_early_blocks_(far_early_blocks),
        loop_(loop.begin(), loop.end()),
        heard_(LoopInRoom(loop, rate_hz), played, recorded),
        near_end_(Silence(rate_hz, delay_ms / 1000.0)) {
    PreEchoCore* core = nullptr;
    EXPECT_EQ(PreEcho_Create(&core), 0);
    core_.reset(core);
    EXPECT_EQ(PreEcho_Init(core, rate_hz), 0);
    EXPECT_EQ(PreEchoFilter_Init(&filter_, kPartition, 6, rate_hz), 0);
  }

  static constexpr int kPartition = 64;  ///< Samples, of the filter that the stage runs.

  /// How much of the echo each of the next `seconds` the echo stage removes, in dB.
  std::vector<double> RemovedDb(int seconds) {
    std::vector<double> removed_db;
    Pcm echo(block_);
    for (int second = 0; second < seconds; ++second) {
      near_end_ = Concat(near_end_, Add(heard_.Next(rate_hz_), WhiteNoise(rate_hz_, 1, 10, ++seconds_)));
      const Pcm near_end(near_end_.begin(), near_end_.begin() + rate_hz_);
      near_end_.erase(near_end_.begin(), near_end_.begin() + rate_hz_);
      Pcm cleaned(near_end.size());
      for (size_t at = 0; at < near_end.size(); at += block_, ++near_blocks_) {
        while (static_cast<int64_t>(far_blocks_ * recorded_) <
               (static_cast<int64_t>(near_blocks_) + 1 + far_early_blocks_) * static_cast<int64_t>(played_)) {
          Play();
        }
        // The filter checks its echo path anew after every move of its far end.
        const int checking = filter_.learnt.step_check.partitions_left;
        PreEcho_Process(core_.get(), &filter_, &near_end[at], block_, &cleaned[at], echo.data());
        changes_told += PreEcho_TakeDelayChange(core_.get()) ? 1 : 0;
        far_end_moves += filter_.learnt.step_check.partitions_left > checking ? 1 : 0;
      }
      removed_db.push_back(-GainDb(near_end, cleaned));
      delays.push_back(PreEcho_AppliedDelay(core_.get()));
      changes_told_by_second.push_back(changes_told);
      far_end_moves_by_second.push_back(far_end_moves);
    }
    return removed_db;
  }

  /// From now on the echo comes `samples` later, or sooner when negative.
  void MoveEcho(int samples) {
    if (samples > 0) near_end_.insert(near_end_.begin(), samples, 0);
    if (samples < 0) near_end_.erase(near_end_.begin(), near_end_.begin() - samples);
  }

  std::vector<int> delays;                   ///< The applied delay at the end of every second.
  std::vector<int> changes_told_by_second;   ///< How often the noise stage has been told of a change, so far.
  std::vector<int> far_end_moves_by_second;  ///< How often the filter's far end has moved, so far.

 private:
  void Play() {
    Pcm block(block_);
    for (size_t i = 0; i < block.size(); ++i) block[i] = loop_[(far_blocks_ * block_ + i) % loop_.size()];
    PreEcho_BufferFarend(core_.get(), block.data(), block_);
    ++far_blocks_;
  }

  const int rate_hz_;
  const int16_t block_;
  const uint64_t played_, recorded_;
  const int far_early_blocks_;
  const Pcm loop_;
  DriftingLoop heard_;
  Pcm near_end_;  ///< Heard but not yet cleaned.
  FreedBy<PreEchoCore, PreEcho_Free> core_;
  PreEchoFilter filter_;
  uint64_t far_blocks_ = 0, near_blocks_ = 0, seconds_ = 0;
  int changes_told = 0, far_end_moves = 0;
};

// Long enough for the estimate of a short echo to have lagged the drift and caught up. A 12 ms echo comes sooner than
// the filter's headroom, so the applied delay stays at 0, but it is followed all the same: for a fast speaker the
// history moves on by two and the filter's far end skips a partition, and a slow speaker's slip reaches the filter as
// a repeat of its far end.
constexpr int kResetMinutes = kSanitized ? 2 : 3;

/// The loudest removal of any second, less `margin_db`.
double NearBest(const std::vector<double>& removed_db, double margin_db) {
  return *std::max_element(removed_db.begin(), removed_db.end()) - margin_db;
}

TEST(EchoCore, KeepsAnEchoAtTheEndOfItsReachWhileTakingUpAnEarlyFarEnd) {
  // The far end comes a few blocks before it plays, so its partitions wait, and the history takes that lead up by
  // moving on by two. An echo nearly as long as the history looks back must stay within it all the same.
  constexpr int kRateHz = 16000;
  for (int far_early_blocks : {2, 4}) {
    SCOPED_TRACE(testing::Message() << "far end " << far_early_blocks << " blocks early");
    DriftingEcho call(kRateHz, Speech(kRateHz, 4), 1, 1, 588, far_early_blocks);
    const std::vector<double> removed_db = call.RemovedDb(30);
    for (size_t second = 10; second < removed_db.size(); ++second) {
      EXPECT_GT(removed_db[second], 30) << "second " << second;
    }
  }
}

TEST(EchoCore, KeepsWhatTheFilterHasLearntWhileTheClocksPartSlowly) {
  // 100 ppm: the echo moves by a partition every 40 s, and the history takes that up by holding back for a partition,
  // or by moving on by two. The filter must not have to learn the echo path again each time.
  for (auto [played, recorded] : {std::pair{10000, 10001}, {10001, 10000}}) {
    SCOPED_TRACE(testing::Message() << "speaker plays " << played << " samples while the microphone records "
                                    << recorded);
    DriftingEcho call(16000, WhiteNoise(16000, 4, 3000), played, recorded);
    const std::vector<double> removed_db = call.RemovedDb(120);
    // At this drift the filter keeps 10-12 dB of white noise's echo; a step that it has to learn anew costs it all.
    for (size_t second = 1; second < removed_db.size(); ++second) {
      EXPECT_GT(removed_db[second], NearBest(removed_db, 5)) << "second " << second;
    }
  }
}

TEST(EchoCore, HoldsTheDelayWhileTheHistoryTakesUpTheClocksParting) {
  // At 0.1% the echo moves by a partition every 4 s, or 8 s at 8 kHz. The applied delay follows each step, and the
  // history takes the lead of the clock that runs ahead up, so the delay stays within a step or two of where it was.
  // At 0.5% a partition builds up sooner than a whole watch of the history's balance can show it: the history keeps up
  // only by taking each step of the estimate that the balance explains up as it comes, and the delay stays within three
  // steps. The filter keeps its echo path, so the noise stage is told of nothing: as far as it can tell, the delay has
  // not changed. Where the history takes a lead up, the applied delay moves with it and the filter goes on with the far
  // end it had, so its far end moves only for the echo's own slide: once for each partition the echo slides at most.
  constexpr int kHeldFromS = 15, kCallS = 60;
  struct Case {
    int rate_hz, played, recorded;
    int most_moved;  ///< Partitions.
  } const kCases[] = {{16000, 1000, 1001, 2}, {16000, 1001, 1000, 2}, {8000, 1000, 1001, 2},
                      {8000, 1001, 1000, 2},  {16000, 200, 201, 3},   {16000, 201, 200, 3}};
  for (const auto& [rate_hz, played, recorded, most_moved] : kCases) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, speaker plays " << played
                                    << " samples while the microphone records " << recorded);
    DriftingEcho call(rate_hz, Speech(rate_hz, 4), played, recorded);
    call.RemovedDb(kCallS);
    const auto [lowest, highest] = std::minmax_element(call.delays.begin() + kHeldFromS, call.delays.end());
    EXPECT_LE(std::max(*highest - call.delays[kHeldFromS - 1], call.delays[kHeldFromS - 1] - *lowest), most_moved);
    EXPECT_EQ(call.changes_told_by_second.back(), call.changes_told_by_second[kHeldFromS - 1]);
    // The echo slides by the difference between the clocks: so many samples a second.
    const double slid = (kCallS - kHeldFromS) * rate_hz * std::abs(played - recorded) / static_cast<double>(played) /
                        DriftingEcho::kPartition;
    EXPECT_LE(call.far_end_moves_by_second.back() - call.far_end_moves_by_second[kHeldFromS - 1], std::ceil(slid));
  }
}

struct Parting {
  int delay_ms, played, recorded;
  int rate_hz = 16000;
  const char* drift = "";       ///< In the name; at 0.1%, where most of the rows that run by default are, none.
  bool asked_only = false;      ///< Runs only when a length is asked for.
  int minutes = kResetMinutes;  ///< Unless a length is asked for.
};

// A partition in 160 s at 25 ppm: several steps, each long after the last.
constexpr int kSlowPartingMinutes = kSanitized ? 6 : 12;

/// The rows that run by default, and when a length is asked for also both rates at the drifts that users' devices have
/// and on steady clocks.
std::vector<Parting> AllPartings() {
  std::vector<Parting> partings = {{12, 1000, 1001}, {12, 1001, 1000}, {60, 1000, 1001},
                                   {60, 1001, 1000}, {90, 1000, 1001}, {90, 1001, 1000}};
  struct Drift {
    const char* name;
    int per;  ///< The speaker plays one sample more or less in this many.
  } const kDrifts[] = {{"5ppm", 200000}, {"10ppm", 100000}, {"25ppm", 40000}, {"50ppm", 20000}, {"100ppm", 10000}};
  for (int rate_hz : {16000, 8000}) {
    for (int delay_ms : {12, 60, 90}) {
      partings.push_back({delay_ms, 1, 1, rate_hz, "Steady", true});
      for (const auto& [name, per] : kDrifts) {
        // 25 ppm, which separate devices commonly differ by, runs by default at 16 kHz with a 60 ms echo.
        const bool by_default = rate_hz == 16000 && delay_ms == 60 && per == 40000;
        const int minutes = by_default ? kSlowPartingMinutes : kResetMinutes;
        partings.push_back({delay_ms, per + 1, per, rate_hz, name, !by_default, minutes});
        partings.push_back({delay_ms, per, per + 1, rate_hz, name, !by_default, minutes});
      }
      if (rate_hz != 16000) {
        partings.push_back({delay_ms, 1001, 1000, rate_hz, "", true});
        partings.push_back({delay_ms, 1000, 1001, rate_hz, "", true});
      }
    }
  }
  return partings;
}

class EchoCoreParting : public testing::TestWithParam<Parting> {};

TEST_P(EchoCoreParting, NeverStartsTheFilterAgainForTheClocksParting) {
  // Each change of delay that the noise stage is told of costs the filter its echo path. After the first minute, a fast
  // or a slow speaker must cause none, with a short echo as with a long one, at 0.1% as at the few ppm that separate
  // devices differ by, where a partition of drift takes minutes to build up.
  const Parting& parting = GetParam();
  const int minutes = AskedDriftMinutes() == 0 ? parting.minutes : AskedDriftMinutes();
  DriftingEcho call(parting.rate_hz, Speech(parting.rate_hz, 4), parting.played, parting.recorded, parting.delay_ms);
  call.RemovedDb(60 * minutes);
  const std::vector<int>& told = call.changes_told_by_second;
  const int resets = told.back() - told[59];
  std::string when;
  for (size_t second = 60; second < told.size(); ++second) {
    if (told[second] > told[second - 1]) when += " " + std::to_string(second + 1);
  }
  std::printf("%2d ms, speaker plays %d while the microphone records %d: %d resets after the first minute\n",
              parting.delay_ms, parting.played, parting.recorded, resets);
  if (!when.empty()) std::printf("  in the seconds ending at:%s\n", when.c_str());
  EXPECT_EQ(resets, 0);
}

INSTANTIATE_TEST_SUITE_P(, EchoCoreParting,
                         testing::ValuesIn(RowsToRun(AllPartings(),
                                                     [](const Parting& parting) { return !parting.asked_only; })),
                         [](const testing::TestParamInfo<Parting>& info) {
                           const Parting& parting = info.param;
                           const std::string clocks = parting.played == parting.recorded
                                                          ? std::string(parting.drift)
                                                          : std::string("Speaker") + parting.drift +
                                                                (parting.played > parting.recorded ? "Fast" : "Slow");
                           return "Echo" + std::to_string(parting.delay_ms) + "ms" + clocks +
                                  (parting.rate_hz == 16000 ? "" : "At" + std::to_string(parting.rate_hz) + "Hz");
                         });

TEST(EchoCore, RemovesAMovedEchoAgainOnceTheDelayHasFollowedIt) {
  // The echo path moves by whole partitions, on steady clocks (also with the far end handed over a block early, which
  // the history takes up as it would a lead of the speaker's clock) and while the clocks part. The step of the delay
  // looks like drift, but the moved echo path does not fit: the filter either keeps the path it had, which fits the
  // far end as it is given after the step, or starts anew. Either way, once the delay has followed, it removes as much
  // as before the move. The delay estimate takes some seconds to prove the step. The echo moves a few seconds after the
  // first step of drift at 100 ppm, so that no other is due: a move that undoes the drift since the last step leaves
  // the delay as it is, and the filter has to learn the path where it is by itself.
  constexpr int kMoveAtS = 45, kFollowedWithinS = 8, kCallS = kMoveAtS + kFollowedWithinS + 3;
  struct Case {
    int played, recorded, far_early_blocks;
  } const kCases[] = {{1000, 1000, 0}, {1000, 1000, 1}, {10001, 10000, 0}, {10000, 10001, 0}};
  for (const auto& c : kCases) {
    for (int moved : {-2, -1, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "speaker plays " << c.played << " while the microphone records " << c.recorded
                                      << ", far end " << c.far_early_blocks << " blocks early, echo moved by " << moved
                                      << " partitions");
      DriftingEcho call(16000, WhiteNoise(16000, 4, 3000), c.played, c.recorded, 60, c.far_early_blocks);
      const std::vector<double> before = call.RemovedDb(kMoveAtS);
      call.MoveEcho(moved * 64);
      const std::vector<double> after = call.RemovedDb(kCallS - kMoveAtS);
      for (size_t second = kFollowedWithinS; second < after.size(); ++second) {
        EXPECT_GT(after[second], NearBest(before, 3)) << "second " << second << " after the move";
      }
    }
  }
}

TEST(EchoCore, TellsOfALostEchoButNotOfOneThatMovedWithTheStepOfTheDelay) {
  // On steady clocks, with speech at the far end, the echo moves by whole partitions, and some seconds later the delay
  // follows it. Just then the echo moves again. Where it moves by as much as the delay stepped, the echo path from
  // before the step fits it and is kept: the noise stage is told of nothing. Where it moves by half a partition more or
  // less, neither path fits, the filter starts anew, and the noise stage is told of a change, as for a jump of the
  // delay.
  constexpr int kRateHz = 16000, kBlock = 160, kPartition = 64, kEchoMs = 60, kFirstMoveS = 10, kCallS = 30;
  struct Case {
    int first_moved, then_moved;  ///< Samples, later or sooner when negative.
    bool told;
  } const kCases[] = {{kPartition, kPartition, false},         {-kPartition, -kPartition, false},
                      {2 * kPartition, 2 * kPartition, false}, {kPartition, kPartition / 2, true},
                      {kPartition, -kPartition / 2, true},     {-kPartition, kPartition / 2, true},
                      {2 * kPartition, -kPartition / 2, true}};
  const Pcm far_end = Speech(kRateHz, kCallS);
  const Pcm heard = Add(Convolve(far_end, RoomResponse(kRateHz)), WhiteNoise(kRateHz, kCallS, 10, 99));
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "echo moved by " << c.first_moved << " samples, then by " << c.then_moved);
    PreEchoCore* core = nullptr;
    ASSERT_EQ(PreEcho_Create(&core), 0);
    const FreedBy<PreEchoCore, PreEcho_Free> owner(core);
    ASSERT_EQ(PreEcho_Init(core, kRateHz), 0);
    PreEchoFilter filter;
    ASSERT_EQ(PreEchoFilter_Init(&filter, kPartition, 6, kRateHz), 0);
    int64_t echo_delay = kRateHz / 1000 * kEchoMs;
    int delay_before = -1;  // Until the echo first moves.
    bool moved_again = false;
    int told = 0;
    Pcm near_end(kBlock), cleaned(kBlock), echo(kBlock);
    for (size_t at = 0, end = heard.size(); at + kBlock <= end; at += kBlock) {
      if (at == static_cast<size_t>(kFirstMoveS * kRateHz)) {
        echo_delay += c.first_moved;
        delay_before = PreEcho_AppliedDelay(core);
      }
      for (int i = 0; i < kBlock; ++i) {
        const int64_t from = static_cast<int64_t>(at) + i - echo_delay;
        near_end[i] = from >= 0 ? heard[from] : 0;
      }
      PreEcho_BufferFarend(core, &far_end[at], kBlock);
      PreEcho_Process(core, &filter, near_end.data(), kBlock, cleaned.data(), echo.data());
      const bool changed = PreEcho_TakeDelayChange(core);
      if (delay_before < 0) continue;
      told += changed ? 1 : 0;
      if (!moved_again && PreEcho_AppliedDelay(core) != delay_before) {
        echo_delay += c.then_moved;
        moved_again = true;
        end = at + kRateHz;  // A second after the step has been checked.
      }
    }
    ASSERT_TRUE(moved_again) << "the delay never followed the first move";
    EXPECT_EQ(told > 0, c.told);
  }
}

TEST(EchoCore, LearnsAMovedEchoAgainBeforeTheDelayFollowsIt) {
  // While the clocks part at 100 ppm the filter counts as adapted, and then it does not learn an echo path that moved
  // by itself again, while the delay estimate takes seconds to prove the move. An echo that moved by a partition or two
  // and still lies within the filter is removed as well as before within two seconds. A fast speaker's echo that comes
  // two partitions sooner, where the drift has already brought it a partition sooner than the headroom, lies ahead of
  // the filter's first block: nothing reaches it until the estimate's averaging has proven the new delay, some 5 s on.
  constexpr int kMoveAtS = 45, kWithinS = 2, kCheckedS = 2;
  for (auto [played, recorded] : {std::pair{10001, 10000}, {10000, 10001}}) {
    for (int moved : {-2, -1, 1, 2}) {
      if (played > recorded && moved == -2) continue;
      SCOPED_TRACE(testing::Message() << "speaker plays " << played << " while the microphone records " << recorded
                                      << ", echo moved by " << moved << " partitions");
      DriftingEcho call(16000, WhiteNoise(16000, 4, 3000), played, recorded, 60);
      const std::vector<double> before = call.RemovedDb(kMoveAtS);
      call.MoveEcho(moved * 64);
      const std::vector<double> after = call.RemovedDb(kWithinS + kCheckedS);
      for (size_t second = kWithinS; second < after.size(); ++second) {
        EXPECT_GT(after[second], NearBest(before, 3)) << "second " << second << " after the move";
      }
    }
  }
}

TEST(EchoCore, LearnsAMovedEchoAgainAfterTheFarEndHasGrownQuieter) {
  // The far end talks loudly for half a minute and then 20 dB lower for good. What the near end holds while the far
  // end talks is learnt anew as it grows quieter, so an echo that moves in the quiet part is still judged, and learnt
  // again within two seconds.
  constexpr int kRateHz = 16000, kLoudS = 30, kMoveAtS = 50, kWithinS = 2, kCheckedS = 2;
  const Pcm far_end = Concat(WhiteNoise(kRateHz, kLoudS, 3000), WhiteNoise(kRateHz, 60, 300, 2));
  for (auto [played, recorded] : {std::pair{10001, 10000}, {10000, 10001}}) {
    SCOPED_TRACE(testing::Message() << "speaker plays " << played << " while the microphone records " << recorded);
    DriftingEcho call(kRateHz, far_end, played, recorded, 60);
    const std::vector<double> before = call.RemovedDb(kMoveAtS);
    call.MoveEcho(64);
    const std::vector<double> after = call.RemovedDb(kWithinS + kCheckedS);
    const std::vector<double> quiet_before(before.begin() + kLoudS + 5, before.end());
    for (size_t second = kWithinS; second < after.size(); ++second) {
      EXPECT_GT(after[second], NearBest(quiet_before, 3)) << "second " << second << " after the move";
    }
  }
}

TEST(DelayTracker, TellsTheStepThatTheEstimateAsksForBelowTheHeadroomToo) {
  preproc::DelayTracker tracker;
  for (int i = 0; i < 202; ++i) tracker.Update(3);
  ASSERT_TRUE(tracker.settled());
  EXPECT_EQ(tracker.applied(), 1);
  // An echo that comes sooner than the filter's headroom: the applied delay stays at 0, but each step is told.
  for (int estimate : {2, 1, 0}) {
    for (int i = 0; i < 97; ++i) EXPECT_EQ(tracker.Update(estimate), 0);
    EXPECT_EQ(tracker.Update(estimate), -1);
    EXPECT_EQ(tracker.applied(), 0);
    EXPECT_EQ(tracker.wanted(), estimate - 2);
  }
}

TEST(DelayTracker, FollowsAtOnceUntilSettledAndThenOnlyAProvenEstimate) {
  preproc::DelayTracker tracker;
  const auto feed = [&tracker](int estimate, int times) {
    for (int i = 0; i < times; ++i) tracker.Update(estimate);
    return tracker.applied();
  };
  EXPECT_EQ(feed(kPreDelayUnknown, 300), 53);
  EXPECT_EQ(feed(1, 201), 0);
  EXPECT_EQ(feed(30, 1), 28);
  EXPECT_EQ(feed(30, 201), 28);
  EXPECT_EQ(feed(40, 97), 28);
  EXPECT_TRUE(tracker.Update(40));
  EXPECT_EQ(tracker.applied(), 38);
}

TEST(DelayTracker, MovesWithTheHistory) {
  for (int partitions : {1, -1}) {
    SCOPED_TRACE(partitions);
    preproc::DelayTracker tracker;
    for (int i = 0; i < 202; ++i) tracker.Update(30);
    ASSERT_TRUE(tracker.settled());
    tracker.Shift(partitions);
    // The echo that was proven at 30 now lies at 30 + partitions, and the filter's far end with it.
    EXPECT_EQ(tracker.applied(), 28 + partitions);
    // Where it was before is a new estimate now, which must prove itself again.
    for (int i = 0; i < 97; ++i) EXPECT_FALSE(tracker.Update(30));
    EXPECT_TRUE(tracker.Update(30));
    EXPECT_EQ(tracker.applied(), 28);
  }
}

TEST(ClockWatch, NamesTheSideAheadOnlyForAWholeWatchThatSawItAllTheTime) {
  // The balance is the history's open slots less the far partitions left waiting, after each fill. A speaker that
  // plays slow keeps a slot open all the time; one that plays fast keeps more far partitions waiting than the block
  // sizes leave, two all the time. A watch that sees either from start to end finds that side ahead, until the lead is
  // taken up or the next watch ends; a watch that sees the balance swing either way, or cut short by a restart, finds
  // neither. A watch takes as long as it takes, so the side found must last: at 5 ppm a partition of drift builds up
  // over hundreds of watches, and each lead is found again, however long ago the last one was taken up. A step of the
  // delay finds a lead before the watch ends where the balance explains it: sooner while a far partition has waited all
  // the watch so far, later while a slot has stayed open.
  using Side = preproc::ClockWatch::Side;
  constexpr int kWatch = preproc::ClockWatch::kWatchPartitions;
  enum Event { kNearAhead, kFarAhead, kEven, kOneWaiting, kSwing, kRestart, kTakeLead, kStepSooner, kStepLater };
  struct Case {
    const char* what;
    std::vector<std::pair<Event, int>> events;  ///< Each for so many partitions.
    Side lead;
  } const kCases[] = {
      {"a slot open all the time", {{kNearAhead, kWatch}}, Side::kNearEnd},
      {"two far partitions waiting all the time", {{kFarAhead, kWatch}}, Side::kFarEnd},
      {"a watch not yet over", {{kNearAhead, kWatch - 1}}, Side::kNone},
      {"nothing open, nothing waiting", {{kEven, kWatch}}, Side::kNone},
      {"one far partition waiting all the time, as the block sizes leave", {{kOneWaiting, kWatch}}, Side::kNone},
      {"a slot open all but once", {{kNearAhead, kWatch - 1}, {kEven, 1}}, Side::kNone},
      {"far partitions waiting all but once", {{kFarAhead, 1}, {kEven, 1}, {kFarAhead, kWatch - 2}}, Side::kNone},
      {"a swing both ways", {{kSwing, kWatch}}, Side::kNone},
      {"a lead not yet taken up, in the next watch", {{kFarAhead, kWatch}, {kEven, kWatch - 1}}, Side::kFarEnd},
      {"a lead not taken up by the end of the next watch", {{kFarAhead, kWatch}, {kEven, kWatch}}, Side::kNone},
      {"a lead taken up", {{kNearAhead, kWatch}, {kTakeLead, 1}}, Side::kNone},
      {"the lead found again after it was taken up",
       {{kNearAhead, kWatch}, {kTakeLead, 1}, {kNearAhead, kWatch}},
       Side::kNearEnd},
      {"the other side ahead for one watch", {{kFarAhead, kWatch}, {kNearAhead, kWatch}}, Side::kNearEnd},
      {"the far end ahead for one watch after the near end",
       {{kNearAhead, kWatch}, {kFarAhead, kWatch}},
       Side::kFarEnd},
      {"a side seen after hundreds of watches that saw neither",
       {{kNearAhead, kWatch}, {kTakeLead, 1}, {kEven, 400 * kWatch}, {kNearAhead, kWatch}},
       Side::kNearEnd},
      {"a restart in the middle of a watch",
       {{kNearAhead, kWatch / 2}, {kRestart, 1}, {kNearAhead, kWatch / 2}},
       Side::kNone},
      {"a whole watch after a restart",
       {{kNearAhead, kWatch / 2}, {kRestart, 1}, {kNearAhead, kWatch}},
       Side::kNearEnd},
      {"a whole watch of far partitions waiting after a restart",
       {{kNearAhead, kWatch / 2}, {kRestart, 1}, {kFarAhead, kWatch}},
       Side::kFarEnd},
      {"a step sooner while a far partition has waited all the watch since a restart",
       {{kNearAhead, kWatch / 2}, {kRestart, 1}, {kOneWaiting, kWatch / 2}, {kStepSooner, 1}},
       Side::kFarEnd},
      {"a step sooner while a far partition has waited all the watch so far",
       {{kOneWaiting, kWatch / 2}, {kStepSooner, 1}},
       Side::kFarEnd},
      {"a step later while a slot has stayed open", {{kNearAhead, kWatch / 2}, {kStepLater, 1}}, Side::kNearEnd},
      {"a step sooner after a partition with none waiting",
       {{kOneWaiting, kWatch / 2}, {kEven, 1}, {kStepSooner, 1}},
       Side::kNone},
      {"a step later after a partition with no slot open",
       {{kNearAhead, kWatch / 2}, {kEven, 1}, {kStepLater, 1}},
       Side::kNone},
      {"a step the other way",
       {{kFarAhead, kWatch / 2}, {kStepLater, 1}, {kNearAhead, 1}, {kStepSooner, 1}},
       Side::kNone},
      {"a step as a watch starts", {{kNearAhead, kWatch}, {kTakeLead, 1}, {kStepLater, 1}}, Side::kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    preproc::ClockWatch watch;
    for (const auto& [event, partitions] : c.events) {
      for (int n = 0; n < partitions; ++n) {
        switch (event) {
          case kNearAhead:
            watch.Observe(n % 3 == 0 ? 2 : 1);
            break;
          case kFarAhead:
            watch.Observe(n % 3 == 0 ? -3 : -2);
            break;
          case kEven:
            watch.Observe(0);
            break;
          case kOneWaiting:
            watch.Observe(-1);
            break;
          case kSwing:
            watch.Observe(n % 2 == 0 ? 2 : -3);
            break;
          case kRestart:
            watch.Restart();
            break;
          case kTakeLead:
            watch.TakeLead();
            break;
          case kStepSooner:
            watch.SeeStep(-1);
            break;
          case kStepLater:
            watch.SeeStep(1);
            break;
        }
      }
    }
    EXPECT_EQ(watch.lead(), c.lead);
  }
}

TEST(PreDelayEstimator, KeepsToItsSlots) {
  EXPECT_EQ(PreDelay_Create(40, 150, 0), nullptr);
  EXPECT_EQ(PreDelay_Create(65, 1, 0), nullptr);
  EXPECT_EQ(PreDelay_Init(nullptr, 16000), -1);
  EXPECT_EQ(PreDelay_InsertGap(nullptr, 5, 0), -1);
  EXPECT_EQ(PreDelay_LastDelay(nullptr), -1);
  const FreedBy<PreDelayEstimator, PreDelay_Free> owner(PreDelay_Create(65, 2, 0));
  PreDelayEstimator* const estimator = owner.get();
  ASSERT_EQ(PreDelay_Init(estimator, 16000), 0);
  const std::vector<uint16_t> spectrum(65, 65535);

  EXPECT_EQ(PreDelay_InsertGap(estimator, 0, 0), 0);
  EXPECT_EQ(PreDelay_AddFarSpectrum(estimator, spectrum.data(), 65, 0), -1);
  for (int opened : {1, 1, 0}) EXPECT_EQ(PreDelay_InsertGap(estimator, 5, 0), opened);
  EXPECT_EQ(PreDelay_Process(estimator, spectrum.data(), 65, 0), kPreDelayUnknown);
  EXPECT_EQ(PreDelay_Process(estimator, spectrum.data(), 65, 16), -1);
  EXPECT_EQ(PreDelay_Process(estimator, spectrum.data(), 65, 15), kPreDelayUnknown);
  for (int remain : {1, 0, -1}) EXPECT_EQ(PreDelay_AddFarSpectrum(estimator, spectrum.data(), 65, 15), remain);
}

/// Spectra whose bands stand above or below their mean at random, so that each partition has bits of its own.
std::vector<std::vector<uint16_t>> RandomBandSpectra(int count) {
  std::vector<std::vector<uint16_t>> spectra;
  uint32_t seed = 1;
  for (int t = 0; t < count; ++t) {
    auto& spectrum = spectra.emplace_back(kPreEchoBins);
    for (auto& bin : spectrum) bin = (seed = seed * 69069 + 1) >> 31 ? 3000 : 1000;
  }
  return spectra;
}

/// An estimator that looks back `history` partitions, given `far_spectra` in turn and a near end that echoes them.
class EchoedEstimator {
 public:
  EchoedEstimator(int history, const std::vector<std::vector<uint16_t>>& far_spectra)
      : owner_(PreDelay_Create(kPreEchoBins, history, 0)), far_spectra_(far_spectra) {
    EXPECT_EQ(PreDelay_Init(owner_.get(), 16000), 0);
  }

  /// One near partition, for which `far_partitions` come; its echo is `echo_delay` far partitions back. Gives the
  /// estimate.
  int Partition(int far_partitions, int echo_delay) {
    for (int i = 0; i < far_partitions; ++i) PreDelay_InsertGap(owner_.get(), 0, far_partitions);
    for (int i = 0; i < far_partitions; ++i) {
      PreDelay_AddFarSpectrum(owner_.get(), far_spectra_[far_++].data(), kPreEchoBins, 0);
    }
    return PreDelay_Process(owner_.get(), far_spectra_[std::max(far_ - 1 - echo_delay, 0)].data(), kPreEchoBins, 0);
  }

  PreDelayEstimator* get() const { return owner_.get(); }

 private:
  const FreedBy<PreDelayEstimator, PreDelay_Free> owner_;
  const std::vector<std::vector<uint16_t>>& far_spectra_;
  int far_ = 0;
};

TEST(PreDelayEstimator, CountsItsLookaheadIntoTheDelay) {
  // The near end is held back by the lookahead, so the echo it matches lies that much further back.
  const auto far_spectra = RandomBandSpectra(300);
  for (int lookahead : {0, 1, 3}) {
    SCOPED_TRACE(testing::Message() << "lookahead " << lookahead);
    constexpr int kEchoDelay = 2;
    const FreedBy<PreDelayEstimator, PreDelay_Free> owner(PreDelay_Create(kPreEchoBins, 8, lookahead));
    PreDelayEstimator* const estimator = owner.get();
    ASSERT_EQ(PreDelay_Init(estimator, 16000), 0);
    std::set<int> late_delays;
    for (int t = 0; t < 300; ++t) {
      ASSERT_EQ(PreDelay_InsertGap(estimator, 0, 1), 1);
      ASSERT_EQ(PreDelay_AddFarSpectrum(estimator, far_spectra[t].data(), kPreEchoBins, 0), 0);
      const int delay = PreDelay_Process(estimator, far_spectra[std::max(t - kEchoDelay, 0)].data(), kPreEchoBins, 0);
      if (t >= 200) late_delays.insert(delay);
    }
    EXPECT_EQ(late_delays, std::set<int>{kEchoDelay + lookahead});
  }
}

TEST(PreDelayEstimator, MovesWhatItHasLearntWithTheHistory) {
  constexpr int kHistory = 8;
  const auto far_spectra = RandomBandSpectra(400);
  struct Case {
    int echo_delay, positions, expected;
  } const kCases[] = {{3, 1, 4}, {3, -1, 2}, {kHistory - 1, 1, kHistory - 1}, {0, 1, 1}, {0, -1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "echo " << c.echo_delay << " back, history moved by " << c.positions);
    EchoedEstimator estimator(kHistory, far_spectra);
    for (int t = 0; t < 200; ++t) estimator.Partition(1, c.echo_delay);
    ASSERT_EQ(PreDelay_LastDelay(estimator.get()), c.echo_delay);

    // The history moves on by two partitions, or holds back, for one near partition.
    PreDelay_ShiftDelays(estimator.get(), c.positions);
    EXPECT_EQ(PreDelay_LastDelay(estimator.get()), c.expected);
    if (c.expected != c.echo_delay + c.positions) continue;  // The echo has left the history.
    std::set<int> delays = {estimator.Partition(1 + c.positions, c.expected)};
    for (int t = 0; t < 50; ++t) delays.insert(estimator.Partition(1, c.expected));
    EXPECT_EQ(delays, std::set<int>{c.expected});
  }
}

TEST(PreDelayEstimator, FindsAnEchoAtTheDelayThatTheHistoryHasJustOpenedUpAsSoonAsAtAnyOther) {
  // A fast speaker's echo comes sooner and sooner, while the history moves on by two now and then to take up the lead.
  // The shortest delay, opened up by such a move, has not been measured yet; an echo that comes a partition sooner
  // into it is still found as soon as one that comes sooner into a delay measured all along.
  constexpr int kHistory = 8, kLimit = 3000;
  const auto far_spectra = RandomBandSpectra(200 + 2 + kLimit);
  const auto partitions_to_find = [&](int echo_delay) {
    EchoedEstimator estimator(kHistory, far_spectra);
    for (int t = 0; t < 200; ++t) estimator.Partition(1, echo_delay);
    EXPECT_EQ(PreDelay_LastDelay(estimator.get()), echo_delay);
    PreDelay_ShiftDelays(estimator.get(), 1);
    EXPECT_EQ(estimator.Partition(2, echo_delay + 1), echo_delay + 1);
    for (int t = 1; t <= kLimit; ++t) {
      if (estimator.Partition(1, echo_delay) == echo_delay) return t;
    }
    return kLimit + 1;
  };
  const int into_measured = partitions_to_find(3);
  ASSERT_LE(into_measured, kLimit);
  EXPECT_LE(partitions_to_find(0), into_measured);
}

TEST(PreEchoFilter, RefusesASizeItCannotLearnWithAndThenWritesNothing) {
  struct Case {
    int partition, blocks;
    int32_t rate_hz;
  } const kRefused[] = {{32, 6, 16000}, {100, 6, 16000}, {256, 6, 32000}, {64, 1, 16000},  {64, 7, 16000},
                        {64, 6, 0},     {64, 6, 1},      {128, 6, 48000}, {128, 6, -32000}};
  const Pcm far_end = WhiteNoise(16000, 0.1), near_end = Echo(far_end, 16000, 2);
  for (const auto& c : kRefused) {
    SCOPED_TRACE(testing::Message() << c.partition << " samples, " << c.blocks << " blocks, " << c.rate_hz << " Hz");
    PreEchoFilter filter;
    ASSERT_EQ(PreEchoFilter_Init(&filter, 64, 6, 16000), 0);
    EXPECT_EQ(PreEchoFilter_Init(&filter, c.partition, c.blocks, c.rate_hz), -1);
    const Pcm untouched(128, 7);
    Pcm cleaned = untouched, echo = untouched;
    for (size_t at = 0; at + 128 <= near_end.size(); at += 128) {
      PreEchoFilter_Process(&filter, &near_end[at], &far_end[at], cleaned.data(), echo.data());
    }
    EXPECT_EQ(cleaned, untouched);
    EXPECT_EQ(echo, untouched);
  }
  for (int blocks : {2, 6}) {
    PreEchoFilter filter;
    EXPECT_EQ(PreEchoFilter_Init(&filter, 128, blocks, 32000), 0) << blocks;
  }
}

TEST(PreEchoFilter, KeepsRemovingTheEchoWhenItsFarEndSkipsOrRepeatsAPartition) {
  // From one partition on, the far end is given one or two partitions ahead, or behind, while the echo goes on as it
  // was. Told so, the filter removes it as well as a twin that is given the far end unbroken.
  constexpr int kPartition = 64, kStepAt = 500, kAfter = 25;  // 100 ms after the step
  const Pcm far_end = WhiteNoise(16000, 3);
  // Through a short room, so that the echo lies across several blocks of the filter, and late enough that it still
  // does when the far end is two partitions behind.
  const Pcm near_end = Echo(Convolve(far_end, RoomResponse(16000, 4)), 16000, 10);
  for (int moved : {1, 2, -1, -2}) {
    SCOPED_TRACE(testing::Message() << "far end moved by " << moved << " partitions");
    PreEchoFilter twin, stepped;
    ASSERT_EQ(PreEchoFilter_Init(&twin, kPartition, 6, 16000), 0);
    ASSERT_EQ(PreEchoFilter_Init(&stepped, kPartition, 6, 16000), 0);
    Pcm twin_cleaned(kAfter * kPartition), stepped_cleaned(kAfter * kPartition), echo(kPartition);
    for (int n = 0; n < kStepAt + kAfter; ++n) {
      const size_t at = static_cast<size_t>(n) * kPartition;
      const size_t out = n < kStepAt ? 0 : at - kStepAt * kPartition;
      Pcm scratch(kPartition);
      PreEchoFilter_Process(&twin, &near_end[at], &far_end[at], n < kStepAt ? scratch.data() : &twin_cleaned[out],
                            echo.data());
      for (int skipped = 0; n == kStepAt && skipped < moved; ++skipped) {
        PreEchoFilter_SkipFarPartition(&stepped, &far_end[at + skipped * kPartition]);
      }
      for (int repeated = moved; n == kStepAt && repeated < 0; ++repeated) PreEchoFilter_RepeatFarPartition(&stepped);
      const size_t given = n < kStepAt ? at : at + moved * kPartition;
      PreEchoFilter_Process(&stepped, &near_end[at], &far_end[given],
                            n < kStepAt ? scratch.data() : &stepped_cleaned[out], echo.data());
    }
    const PcmView heard =
        Between(near_end, 16000, kStepAt * kPartition / 16000.0, (kStepAt + kAfter) * kPartition / 16000.0);
    const double twin_db = -GainDb(heard, twin_cleaned), stepped_db = -GainDb(heard, stepped_cleaned);
    EXPECT_GT(twin_db, 30);
    EXPECT_GT(stepped_db, twin_db - 0.3);
  }
}

TEST(PreEchoFilter, KeepsItsEchoPathWhereTheEchoMovedWithTheStepOfItsFarEnd) {
  // The far end skips or repeats partitions, and the echo moves by as much: against the far end as it is given, the
  // echo path has stayed. Told of the step, the filter moves its path along, finds that the old one fits better, and
  // takes it back within the check, without starting anew. An echo that moved by half a partition more or less than
  // the far end fits neither path: the filter says so and starts anew.
  constexpr int kPartition = 64, kStepAt = 500, kChecked = 80, kAfter = 25;
  const Pcm far_end = WhiteNoise(16000, 4);
  const Pcm near_end = Echo(Convolve(far_end, RoomResponse(16000, 8)), 16000, 6);
  struct Case {
    int far_end_step;  ///< Partitions skipped, or repeated when negative.
    int echo_moved;    ///< Samples.
    bool lost;
  } const kCases[] = {{1, 64, false},    {2, 128, false}, {-1, -64, false},
                      {-2, -128, false}, {1, 32, true},   {-2, -96, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "far end stepped by " << c.far_end_step << ", echo moved by " << c.echo_moved);
    PreEchoFilter filter;
    ASSERT_EQ(PreEchoFilter_Init(&filter, kPartition, 6, 16000), 0);
    Pcm cleaned(kPartition), echo(kPartition), heard_after, cleaned_after;
    bool lost = false;
    for (int n = 0; n < kStepAt + kChecked + kAfter; ++n) {
      const size_t at = static_cast<size_t>(n) * kPartition;
      if (n == kStepAt) {
        for (int skipped = c.far_end_step; skipped > 0; --skipped) {
          PreEchoFilter_SkipFarPartition(&filter, &far_end[at + (c.far_end_step - skipped) * kPartition]);
        }
        for (int repeated = c.far_end_step; repeated < 0; ++repeated) PreEchoFilter_RepeatFarPartition(&filter);
      }
      const bool stepped = n >= kStepAt;
      const int16_t* given = &far_end[stepped ? at + c.far_end_step * kPartition : at];
      const int16_t* near = &near_end[stepped ? at + c.echo_moved : at];
      PreEchoFilter_Process(&filter, near, given, cleaned.data(), echo.data());
      lost = lost || std::exchange(filter.lost_echo, false);
      if (n >= kStepAt + kChecked) {
        heard_after.insert(heard_after.end(), near, near + kPartition);
        cleaned_after.insert(cleaned_after.end(), cleaned.begin(), cleaned.end());
      }
    }
    EXPECT_EQ(lost, c.lost);
    // As much as before the step, as a filter never stepped would: 30 dB and more.
    if (!c.lost) {
      EXPECT_GT(-GainDb(heard_after, cleaned_after), 30);
    }
  }
}

TEST(PreEchoFilter, DoesNotTakeSpeechOrANearTalkerForALostEcho) {
  // After seconds of echo alone, the far end skips or repeats partitions while the echo goes on as it was, as drift has
  // it, so the moved echo path fits; or it goes on unbroken. Neither a far end of speech, whose echo comes and goes,
  // nor a near talker as loud as the echo while it is checked, who has nothing in common with the far end, makes the
  // filter start anew, in the check after a step or in the watch between steps.
  constexpr int kPartition = 64, kStepAt = 2500, kChecked = 250;
  struct Case {
    const char* what;
    bool speech;  ///< At the far end, or white noise.
    bool talker;
  } const kCases[] = {{"speech at the far end", true, false}, {"a near talker", false, true}};
  for (const auto& c : kCases) {
    const Pcm far_end = c.speech ? Speech(16000, 12) : WhiteNoise(16000, 12);
    const Pcm echo_only = Echo(Convolve(far_end, RoomResponse(16000, 4)), 16000, 10);
    const size_t checked_from = static_cast<size_t>(kStepAt) * kPartition;
    const PcmView checked_echo(&echo_only[checked_from], static_cast<size_t>(kChecked) * kPartition);
    for (double talk_from_s : {0.0, 0.5, 1.0, 1.5}) {
      // The talker's speech from `talk_from_s` on, as loud as the echo over the partitions checked.
      const Pcm speech = Speech(16000, 4, Talker::kCaller);
      const Pcm talk(speech.begin() + static_cast<ptrdiff_t>(talk_from_s * 16000), speech.end());
      const Pcm talker = Scale(talk, Rms(checked_echo) / Rms(PcmView(talk.data(), checked_echo.size())));
      for (int moved : {1, 2, -1, -2, 0}) {
        SCOPED_TRACE(testing::Message() << c.what << ", talk from " << talk_from_s << " s, far end moved by " << moved);
        PreEchoFilter filter;
        ASSERT_EQ(PreEchoFilter_Init(&filter, kPartition, 6, 16000), 0);
        Pcm cleaned(kPartition), echo(kPartition);
        bool lost = false;
        for (int n = 0; n < kStepAt + kChecked; ++n) {
          const size_t at = static_cast<size_t>(n) * kPartition;
          for (int skipped = 0; n == kStepAt && skipped < moved; ++skipped) {
            PreEchoFilter_SkipFarPartition(&filter, &far_end[at + skipped * kPartition]);
          }
          for (int repeated = moved; n == kStepAt && repeated < 0; ++repeated)
            PreEchoFilter_RepeatFarPartition(&filter);
          Pcm near(&echo_only[at], &echo_only[at] + kPartition);
          if (c.talker && n >= kStepAt) near = Add(near, PcmView(&talker[at - checked_from], kPartition));
          const size_t given = n < kStepAt ? at : at + moved * kPartition;
          PreEchoFilter_Process(&filter, near.data(), &far_end[given], cleaned.data(), echo.data());
          lost = lost || std::exchange(filter.lost_echo, false);
        }
        EXPECT_FALSE(lost);
      }
      if (!c.talker) break;  // Without a talker, one run of each move says it all.
    }
  }
}

TEST(PreEchoFilter, TakesTheEchoForLostOnlyWhereEverySignOfItIsThere) {
  // After a step of its far end, the filter starts anew only where the echo is plainly lost: the better of the moved
  // and the unmoved echo path removes little, and far less than the filter did at its best since the step checked
  // before, and neither path fits, removing much of the echo that it estimates (the moved one while it estimates about
  // as much as the unmoved one). The first row has every sign; each of the others lacks just one of them.
  constexpr int kPartition = 64, kStepAt = 2500, kChecked = 100;
  constexpr int kEchoMs = 6, kEchoSamples = 16000 / 1000 * kEchoMs;
  constexpr int kNever = std::numeric_limits<int>::max();
  struct Step {
    int at;            ///< Partition.
    int far_end_step;  ///< Partitions skipped, or repeated when negative.
    int echo_moved;    ///< Samples, from then on, the way that the far end's skips go.
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int noise_from;   ///< The partition from which on a near noise is heard.
    double noise_db;  ///< Against the echo.
    bool click;       ///< At the far end, whose echo ends with the partition before the first step.
    bool lost;
  } const kCases[] = {
      {"an echo moved by half a partition more than the far end", {{kStepAt, 1, 32}}, kNever, 0, false, true},
      {"a moved path that leaves only a near noise 13 dB under the echo, while the unmoved one estimates the echo of a "
       "click that has passed",
       {{kStepAt, -1, 0}},
       kStepAt,
       -13,
       true,
       false},
      {"an echo moved by half a partition in a room whose noise never let the filter remove more",
       {{kStepAt, 1, 32}},
       0,
       0,
       false,
       false},
      {"an echo moved by half a partition, where noise has let the filter remove little since the step checked before",
       {{kStepAt - 500, 1, 0}, {kStepAt, 1, 32}},
       kStepAt - 1500,
       0,
       false,
       false},
      {"a moved path that fits, under a near noise as loud as the echo", {{kStepAt, 1, 0}}, kStepAt, 0, false, false},
      {"an echo moved with the far end, which the unmoved path fits", {{kStepAt, 1, 64}}, kNever, 0, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const int partitions = c.steps.back().at + kChecked;
    const double seconds = (partitions + 4) * kPartition / 16000.0;
    Pcm far_end = WhiteNoise(16000, seconds, 1000);
    for (int i = 0; c.click && i < 16; ++i) {
      far_end[(c.steps.front().at - 1) * kPartition - kEchoSamples + i] = i % 2 ? -30000 : 30000;
    }
    const Pcm echo_only = Echo(Convolve(far_end, RoomResponse(16000, 8)), 16000, kEchoMs);
    const Pcm noise = WithRms(WhiteNoise(16000, seconds, 1000, 7), Rms(echo_only) * std::pow(10, c.noise_db / 20));
    PreEchoFilter filter;
    ASSERT_EQ(PreEchoFilter_Init(&filter, kPartition, 6, 16000), 0);
    Pcm cleaned(kPartition), echo(kPartition);
    int far_ahead = 0, echo_ahead = 0;
    bool lost = false;
    for (int n = 0; n < partitions; ++n) {
      for (const Step& step : c.steps) {
        if (step.at != n) continue;
        for (int skipped = 0; skipped < step.far_end_step; ++skipped) {
          PreEchoFilter_SkipFarPartition(&filter, &far_end[(n + far_ahead + skipped) * kPartition]);
        }
        for (int repeated = step.far_end_step; repeated < 0; ++repeated) PreEchoFilter_RepeatFarPartition(&filter);
        far_ahead += step.far_end_step;
        echo_ahead = step.echo_moved;
      }
      const size_t at = static_cast<size_t>(n) * kPartition;
      Pcm near(&echo_only[at + echo_ahead], &echo_only[at + echo_ahead] + kPartition);
      if (n >= c.noise_from) near = Add(near, PcmView(&noise[at], kPartition));
      PreEchoFilter_Process(&filter, near.data(), &far_end[at + far_ahead * kPartition], cleaned.data(), echo.data());
      lost = lost || std::exchange(filter.lost_echo, false);
    }
    EXPECT_EQ(lost, c.lost);
  }
}

TEST(PreEchoFilter, StartsAnewBetweenStepsOnlyWhereTheEchoMovedByItself) {
  // Seconds after it started, with nothing to tell it, the filter hears the echo half a partition later. It starts
  // anew, and a second after the move (two at 8 kHz, whose partitions last twice as long) it removes within 10 dB of
  // what a twin removes that heard the echo there from the start; a filter that went on learning the path it had would
  // still let most of the echo through. The same holds where the far end has just grown 20 dB quieter and then stepped,
  // as drift has it, before the echo moves: what the near end held while the far end was loud does not keep the filter
  // from judging its path after the step. Nor does a near talker who answers, 20 dB above the echo, while the far end
  // pauses: a path that had no echo to remove from him says nothing of what the near end holds while the far end talks,
  // so when the far end speaks again with its echo moved, the filter still finds the echo lost. A filter that has never
  // removed 6 dB has no echo to lose: a far end of speech, in a room whose noise is as loud as the echo, does not make
  // it start anew, nor does it once the microphone has been muted for a while: silence is not an echo removed.
  constexpr int kPartition = 64, kMutedFrom = 600, kMutedTo = 1000;
  constexpr int kQuieterAt = 2500, kStepAt = kQuieterAt + 10, kMoveAt = kStepAt + 100;
  constexpr int kPartitions = kMoveAt + 600, kLater = kPartition / 2;
  // The far end pauses from `kPauseFrom` to the move; the near talker answers until `kAnswerTo`.
  constexpr int kPauseFrom = kMoveAt - 350, kAnswerTo = kMoveAt - 100;
  constexpr size_t kFrom = kPartition;  // Into the signals, so that the echo can be taken from before.
  const auto sample_of = [](int partition) { return kFrom + static_cast<size_t>(partition) * kPartition; };
  struct Case {
    const char* what;
    int rate_hz;
    bool speech;   ///< At the far end, or white noise.
    bool quieter;  ///< The far end grows quieter, and then steps.
    int later;     ///< Samples, from `kMoveAt` on.
    bool noisy;    ///< A near noise as loud as the echo.
    bool muted;    ///< The near end is all zeros from `kMutedFrom` to `kMutedTo`.
    bool lost;
    bool answered = false;  ///< The far end pauses before the move, and a loud near talker answers.
  } const kCases[] = {
      {"an echo moved later", 16000, false, false, kLater, false, false, true},
      {"an echo moved later", 8000, false, false, kLater, false, false, true},
      {"an echo moved later after a quieter far end's step", 16000, false, true, kLater, false, false, true},
      {"an echo moved later after a quieter far end's step", 8000, false, true, kLater, false, false, true},
      {"speech in a room as noisy as its echo", 8000, true, false, 0, true, false, false},
      {"speech in a room as noisy as its echo, after a muted microphone", 8000, true, false, 0, true, true, false},
      {"an echo moved later while a near talker answered", 16000, false, false, kLater, false, false, true, true},
      {"an echo moved later while a near talker answered", 8000, false, false, kLater, false, false, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.what << " at " << c.rate_hz << " Hz");
    const double seconds = (kPartitions + 4) * kPartition / static_cast<double>(c.rate_hz);
    const double loud_s = kQuieterAt * kPartition / static_cast<double>(c.rate_hz);
    Pcm far_end = c.speech ? Speech(c.rate_hz, seconds)
                  : c.quieter
                      ? Concat(WhiteNoise(c.rate_hz, loud_s, 3000), WhiteNoise(c.rate_hz, seconds - loud_s, 300, 2))
                      : WhiteNoise(c.rate_hz, seconds, 3000);
    if (c.answered) std::fill(&far_end[sample_of(kPauseFrom)], &far_end[sample_of(kMoveAt)], 0);
    const Pcm echo_only = Echo(Convolve(far_end, RoomResponse(c.rate_hz, 8)), c.rate_hz, 6);
    const double answer_s = (kAnswerTo - kPauseFrom) * kPartition / static_cast<double>(c.rate_hz);
    const Pcm answer = c.answered ? Concat(Pcm(sample_of(kPauseFrom)),
                                           WithRms(Speech(c.rate_hz, answer_s, Talker::kPlayer), 10 * Rms(echo_only)))
                                  : Pcm();
    const Pcm noise = Add(WithRms(WhiteNoise(c.rate_hz, seconds, 1000, 7), c.noisy ? Rms(echo_only) : 0), answer);
    PreEchoFilter filter, twin;
    ASSERT_EQ(PreEchoFilter_Init(&filter, kPartition, 6, c.rate_hz), 0);
    ASSERT_EQ(PreEchoFilter_Init(&twin, kPartition, 6, c.rate_hz), 0);
    Pcm cleaned(kPartition), echo(kPartition), heard_after, left_after, twin_heard_after, twin_left_after;
    const size_t judged_from = static_cast<size_t>(c.rate_hz) * (c.rate_hz == 8000 ? 2 : 1);
    const size_t judged_to = judged_from + static_cast<size_t>(c.rate_hz);
    size_t far_ahead = 0;
    bool lost_before = false, lost = false;  // Before the move, and from it on.
    for (int n = 0; n < kPartitions; ++n) {
      const size_t at = kFrom + static_cast<size_t>(n) * kPartition;
      if (c.quieter && n == kStepAt) {
        // The far end skips a partition while the echo goes on as it was.
        PreEchoFilter_SkipFarPartition(&filter, &far_end[at]);
        PreEchoFilter_SkipFarPartition(&twin, &far_end[at]);
        far_ahead = kPartition;
      }
      const size_t since_move = n < kMoveAt ? 0 : static_cast<size_t>(n - kMoveAt) * kPartition;
      const bool judged = n >= kMoveAt && since_move >= judged_from && since_move < judged_to;
      for (PreEchoFilter* one : {&filter, &twin}) {
        const size_t later = one == &twin || n >= kMoveAt ? c.later : 0;
        const bool muted = c.muted && n >= kMutedFrom && n < kMutedTo;
        const Pcm near =
            muted ? Pcm(kPartition) : Add(PcmView(&echo_only[at - later], kPartition), PcmView(&noise[at], kPartition));
        PreEchoFilter_Process(one, near.data(), &far_end[at + far_ahead], cleaned.data(), echo.data());
        if (!judged) continue;
        Pcm& heard = one == &twin ? twin_heard_after : heard_after;
        Pcm& left = one == &twin ? twin_left_after : left_after;
        heard.insert(heard.end(), near.begin(), near.end());
        left.insert(left.end(), cleaned.begin(), cleaned.end());
      }
      (n < kMoveAt ? lost_before : lost) |= std::exchange(filter.lost_echo, false);
    }
    EXPECT_FALSE(lost_before);
    EXPECT_EQ(lost, c.lost);
    if (c.lost) {
      EXPECT_GT(-GainDb(heard_after, left_after), -GainDb(twin_heard_after, twin_left_after) - 10);
    }
  }
}

TEST(PreEchoFilter, PassesTheNearEndAndLearnsAgainAfterANumericalFault) {
  for (float fault : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
    const Pcm far_end = WhiteNoise(16000, 2);
    const Pcm near_end = Echo(far_end, 16000, 8);
    Pcm cleaned(near_end.size());
    Pcm echo(near_end.size());
    PreEchoFilter filter;
    ASSERT_EQ(PreEchoFilter_Init(&filter, 64, 6, 16000), 0);
    constexpr size_t kFaultAt = 8000;
    for (size_t at = 0; at < near_end.size(); at += 64) {
      if (at == kFaultAt) filter.learnt.weights[3][10] = fault;
      PreEchoFilter_Process(&filter, &near_end[at], &far_end[at], &cleaned[at], &echo[at]);
    }
    EXPECT_TRUE(std::equal(&near_end[kFaultAt], &near_end[kFaultAt + 64], &cleaned[kFaultAt]));
    EXPECT_TRUE(Add(cleaned, echo) == near_end);
    EXPECT_LT(GainDb(Between(near_end, 16000, 1.5), Between(cleaned, 16000, 1.5)), -30);
  }
}

}  // namespace
}  // namespace vozerididozirar
