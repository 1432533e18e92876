#include "preproc/echo_core.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <utility>

#include "preproc/clock_watch.h"
#include "preproc/delay_estimator.h"
#include "preproc/delay_tracker.h"
#include "preproc/echo_filter.h"
#include "preproc/partition_spectrum.h"
#include "preproc/rates.h"
#include "signal/element_ring.h"
#include "signal/qmf_state.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace preproc {

constexpr int kHistoryPartitions = 150;
using PartitionSamples = std::array<int16_t, PreEchoFilter::kMaxPartition>;

/// Makes the delay estimator's spectra from one signal's partitions; at 32 kHz from their low band.
class PartitionAnalyser {
 public:
  struct Spectrum {
    std::array<uint16_t, kPreEchoBins> magnitudes;
    int shift;
  };

  Spectrum Analyse(const int16_t* partition, int length) {
    int16_t* const current = window_.data() + kPreEchoHop;
    std::copy_n(current, kPreEchoHop, window_.data());
    if (length == kPreEchoHop) {
      std::copy_n(partition, kPreEchoHop, current);
    } else {
      std::array<int16_t, kPreEchoHop> high_band;
      bands_.Split(partition, length, current, high_band.data());
    }
    Spectrum spectrum;
    spectrum.shift = PreEcho_PartitionSpectrum(window_.data(), spectrum.magnitudes.data());
    return spectrum;
  }

 private:
  std::array<int16_t, kPreEchoWindow> window_{};
  QmfState bands_;
};

/// The far end's samples, slot for slot beside the delay estimator's history of their spectra.
class FarHistory {
 public:
  void Clear() {
    partitions_.fill({});
    newest_ = last_filled_ = open_ = 0;
  }

  void OpenSlot() {
    newest_ = (newest_ + 1) % kHistoryPartitions;
    ++open_;
  }

  /// The oldest open slot, which counts as filled from now on.
  int16_t* FillSlot() {
    last_filled_ = (last_filled_ + 1) % kHistoryPartitions;
    --open_;
    return partitions_[last_filled_].data();
  }

  int open_slots() const { return open_; }

  const int16_t* Delayed(int partitions) const {
    return partitions_[(newest_ - partitions + kHistoryPartitions) % kHistoryPartitions].data();
  }

 private:
  std::array<PartitionSamples, kHistoryPartitions> partitions_{};
  int newest_ = 0;
  int last_filled_ = 0;
  int open_ = 0;
};

}  // namespace preproc

using namespace preproc;

struct PreEchoCore {
  const RateLayout* layout = nullptr;  ///< What the rings were made for.
  int32_t initialised_mark = 0;
  int32_t last_error = 0;

  ScopedElementRing far_ring;
  ScopedElementRing near_ring;
  ScopedElementRing cleaned_ring;
  ScopedElementRing echo_ring;

  PartitionAnalyser far_analyser;
  PartitionAnalyser near_analyser;
  FreedBy<PreDelayEstimator, PreDelay_Free> estimator;
  FarHistory far_history;
  ClockWatch clocks;
  DelayTracker delay;
  bool delay_changed = false;
  /// Whether far audio has come into the history since no slot could last open (WaitForFarEnd).
  bool far_came = false;
  /// Near partitions since the start, the last standstill for a dry far end (StandStill) or the last reset of the
  /// block counter; the history holding back a partition leaves it running.
  int block_counter = 0;
};

namespace {

constexpr int kFarRingSubFrames = 50;

// So long after a start or a standstill, the history moves only when far audio has arrived.
constexpr int kGracePartitions = 500;
constexpr int kMaxBlockCounter = 30000;
// The far end comes in blocks of 10 ms, which span up to three partitions.
constexpr int kBlockPartitions = 3;

int Fail(PreEchoCore& core, EchoCoreError error) {
  core.last_error = error;
  return -1;
}

/// 0 when the core can take a block of `count` samples.
int CheckBlock(PreEchoCore& core, bool has_buffers, int count) {
  if (!has_buffers) return Fail(core, kCoreNullPointer);
  if (core.initialised_mark != kCoreInitializedMark) return Fail(core, kCoreUninitialized);
  if (count != 80 && count != 160 && count != 320) return Fail(core, kCoreBadParameter);
  return 0;
}

bool MakeRings(PreEchoCore& core, const RateLayout& layout) {
  const auto make = [](int samples) { return ScopedElementRing(RingBuffer_Create(samples, sizeof(int16_t))); };
  core.far_ring = make(kFarRingSubFrames * layout.sub_frame);
  core.near_ring = make(layout.sub_frame + layout.partition);
  core.cleaned_ring = make(layout.sub_frame + layout.partition);
  core.echo_ring = make(layout.sub_frame + layout.partition);
  const bool made = core.far_ring && core.near_ring && core.cleaned_ring && core.echo_ring;
  core.layout = made ? &layout : nullptr;
  return made;
}

int WholePartitions(const PreEchoCore& core, const ScopedElementRing& ring) {
  return static_cast<int>(RingBuffer_AvailableRead(ring.get())) / core.layout->partition;
}

// Drift. The speaker and the microphone run on clocks of their own, so the echo slides through the far history: sooner
// when the speaker plays fast, later when it plays slow. Two things follow it, each on its own evidence, and all their
// steps are counted one way: 1 is a partition more, whether the history moves on by two, the delay grows by one or
// the filter's far end skips one; -1 is a partition fewer, whether the history holds back, not moving on at all, the
// delay shrinks by one or the filter's far end repeats one.
//
// - The history's balance (AgeFarHistory). Far partitions that pile up, or a slot that stays open, show which clock is
//   ahead. Once a whole watch has seen that, or a step of the estimate that it explains, the history moves on
//   by two partitions (1) or holds back (-1) for one near partition, and the applied delay moves along with it
//   (MoveDelayWithHistory): the backlog is gone, and the filter is given the far end it would have been given anyway.
//   Where the applied delay is too short to leave a slot open, a slow speaker's far end that falls a block behind
//   instead stops the history for a partition, a slip, and the filter's far end repeats one (WaitForFarEnd).
// - The delay estimate (FollowDelay). As the echo slides, the estimate steps by a partition. Once the delay has
//   settled, a step shorter than the filter is taken as it comes, without starting the filter anew.
//
// Each near partition, the filter's far end then moves on by the history's step less the applied delay's: 0 when the
// two moved together; else it skips (positive) or repeats (negative) that many partitions, and the filter moves its
// echo path along (MoveFilterFarEnd). Mostly that is one partition, but a step of the delay that the filter follows
// may be as long as `blocks - 1`, and a slip of the clocks adds one to it. None of this tells the noise stage of a
// change. For a while after, the filter checks that the moved path fits: an echo that itself moved by whole partitions
// gives the same step of the estimate, and then the path from before fits instead, and is taken back where it leaves
// under half the moved path's error. Where neither fits, the echo moved in some other way: the filter starts anew and
// the noise stage is told (ProcessPartition), as for a jump of the delay that no step can follow.

/// Opens the history's next slot, and the estimator's beside it, for a far partition to fill. `waiting` is how many
/// whole far partitions wait in the far ring to fill the open slots. False where the estimator would not open a slot:
/// the applied delay plus the waiting partitions would not reach past the open slots, so the filter would be given a
/// slot that no far audio has filled.
bool OpenSlot(PreEchoCore& core, int waiting) {
  if (PreDelay_InsertGap(core.estimator.get(), core.delay.applied(), waiting) != 1) return false;
  core.far_history.OpenSlot();
  return true;
}

/// The history has moved `partitions` more than the near end, so each far partition lies that much further back. The
/// applied delay and the estimator's record move along.
void MoveDelayWithHistory(PreEchoCore& core, int partitions) {
  PreDelay_ShiftDelays(core.estimator.get(), partitions);
  core.delay.Shift(partitions);
}

/// Whether the applied delay may move `partitions` (1 or -1) along with the history, `waiting` far partitions having
/// come. The strongest echo, the filter's headroom further back, must stay within what the estimator sees. Where the
/// history holds back, the applied delay must also still point past the slots that those partitions leave open; moving
/// on by two needs no such check, as the estimator opens the second slot only where the applied delay points past what
/// stays open.
bool CanMoveDelay(const PreEchoCore& core, int partitions, int waiting) {
  const int wanted = core.delay.wanted() + partitions;
  if (!core.delay.estimated() || wanted + DelayTracker::kHeadroomPartitions >= kHistoryPartitions) return false;
  return partitions > 0 || wanted >= std::max(core.far_history.open_slots() - waiting, 0);
}

/// The far end has run dry and the history can wait no longer: it stands still until far audio comes, and what was
/// seen of the clocks before says nothing of them after.
void StandStill(PreEchoCore& core) {
  core.block_counter = 0;
  core.clocks = {};
}

/// No slot can open: the far end has run dry, and the applied delay leaves the history no more room to run ahead of
/// it. A far end that pauses first runs the history ahead by as many slots as the applied delay allows, and says
/// nothing of the clocks: the history stands still until far audio comes, and the filter keeps its echo path, given its
/// last far partition again (0). But where far audio came just before and the applied delay is shorter than a block of
/// the far end, this is a slow speaker's far end that has fallen a block behind: the echo has come a partition sooner,
/// and the far end that the filter is given repeats (-1).
int WaitForFarEnd(PreEchoCore& core) {
  const bool slip = std::exchange(core.far_came, false) && core.far_history.open_slots() < kBlockPartitions;
  if (slip) return -1;
  StandStill(core);
  return 0;
}

/// Moves the far history on for one near partition, and gives how many partitions more than one it moved for the
/// filter: 1 where it moved on by two, -1 where it held back to take up the near end's lead or for a slip of the
/// clocks, and 0 where it moved on by one or waits for a far end that has paused (WaitForFarEnd). After a start or a
/// standstill it also waits, with the same 0, until far audio has come. Where the watch has seen a clock ahead and the
/// applied delay can move along, the history moves on by two, or holds back, and the applied delay moves with it.
int AgeFarHistory(PreEchoCore& core) {
  using Side = ClockWatch::Side;
  core.block_counter = std::min(core.block_counter + 1, kMaxBlockCounter);
  const int waiting = WholePartitions(core, core.far_ring);
  if (core.block_counter < kGracePartitions && waiting == 0) {
    core.clocks.Restart();
    return 0;
  }
  const Side lead = core.clocks.lead();
  if (lead == Side::kNearEnd && CanMoveDelay(core, -1, waiting)) {
    core.clocks.TakeLead();
    MoveDelayWithHistory(core, -1);
    return -1;
  }
  if (!OpenSlot(core, waiting)) return WaitForFarEnd(core);
  if (lead != Side::kFarEnd || !CanMoveDelay(core, 1, waiting) || !OpenSlot(core, waiting)) return 0;
  core.clocks.TakeLead();
  MoveDelayWithHistory(core, 1);
  return 1;
}

/// Moves waiting far partitions into the open slots; false when the estimator refuses one.
bool FillFarHistory(PreEchoCore& core) {
  const int length = core.layout->partition;
  int slots_remain = core.far_history.open_slots();
  while (slots_remain > 0 && WholePartitions(core, core.far_ring) > 0) {
    PartitionSamples partition;
    RingBuffer_Read(core.far_ring.get(), nullptr, partition.data(), length);
    const auto [magnitudes, shift] = core.far_analyser.Analyse(partition.data(), length);
    slots_remain = PreDelay_AddFarSpectrum(core.estimator.get(), magnitudes.data(), kPreEchoBins, shift);
    if (slots_remain < 0) return false;
    std::copy_n(partition.begin(), length, core.far_history.FillSlot());
    core.far_came = true;
  }
  return true;
}

/// Applies the estimate, and gives whether the filter must start anew. Every change of the applied delay costs the
/// filter what it has learnt, but once the delay has settled, a step shorter than the filter is what drift looks like,
/// or an echo that moved: the filter can move its echo path along, so its far end moves with the step instead, and the
/// watch hears of the step, which the history's balance may explain.
bool FollowDelay(PreEchoCore& core, const PreEchoFilter& filter, int estimate) {
  const bool settled = core.delay.settled();
  const int before = core.delay.applied();
  const int wanted_step = core.delay.Update(estimate);
  const bool start_anew = core.delay.applied() != before && (!settled || std::abs(wanted_step) >= filter.blocks);
  if (start_anew) {
    core.delay_changed = true;
  } else if (settled && wanted_step != 0) {
    core.clocks.SeeStep(wanted_step);
  }
  return start_anew;
}

/// The filter's far end moves on by `partitions` more than one partition, or fewer when negative, and the filter takes
/// its echo path along. A skip passes over the partitions just older than the one the filter is given now.
void MoveFilterFarEnd(PreEchoCore& core, PreEchoFilter& filter, int partitions) {
  for (int skipped = partitions; skipped > 0; --skipped) {
    PreEchoFilter_SkipFarPartition(&filter, core.far_history.Delayed(core.delay.applied() + skipped));
  }
  for (int repeated = partitions; repeated < 0; ++repeated) PreEchoFilter_RepeatFarPartition(&filter);
}

/// The far partition whose echo is in `near_end`, or null when the estimator fails.
const int16_t* PreEcho_AlignFarPartition(PreEchoCore& core, PreEchoFilter& filter, const int16_t* near_end) {
  const int delay_before = core.delay.applied();
  const int history_step = AgeFarHistory(core);
  if (!FillFarHistory(core)) return nullptr;
  core.clocks.Observe(core.far_history.open_slots() - WholePartitions(core, core.far_ring));

  const auto [magnitudes, shift] = core.near_analyser.Analyse(near_end, core.layout->partition);
  const int estimate = PreDelay_Process(core.estimator.get(), magnitudes.data(), kPreEchoBins, shift);
  if (estimate == -1) return nullptr;
  const bool start_anew = FollowDelay(core, filter, estimate);
  if (start_anew) {
    filter.delay_changed = true;
  } else {
    MoveFilterFarEnd(core, filter, history_step - (core.delay.applied() - delay_before));
  }
  return core.far_history.Delayed(core.delay.applied());
}

void ProcessPartition(PreEchoCore& core, PreEchoFilter& filter) {
  const int length = core.layout->partition;
  PartitionSamples near_end{};
  RingBuffer_Read(core.near_ring.get(), nullptr, near_end.data(), length);

  PartitionSamples cleaned = near_end;
  PartitionSamples echo{};
  if (const int16_t* far_end = PreEcho_AlignFarPartition(core, filter, near_end.data())) {
    PreEchoFilter_Process(&filter, near_end.data(), far_end, cleaned.data(), echo.data());
    // The filter found the echo moved in a way that a step cannot follow: as good as a change of the delay.
    const bool lost = std::exchange(filter.lost_echo, false);
    core.delay_changed = core.delay_changed || lost;
  }
  RingBuffer_Write(core.cleaned_ring.get(), cleaned.data(), length);
  RingBuffer_Write(core.echo_ring.get(), echo.data(), length);
}

/// Partitions do not divide a sub-frame, so the first few reads fall short. Stepping back builds up the lag that ends
/// it.
void ReadOutput(ElementRing* ring, int count, int16_t* out) {
  const int shortfall = count - static_cast<int>(RingBuffer_AvailableRead(ring));
  if (shortfall > 0) RingBuffer_MoveReadPos(ring, -shortfall);
  RingBuffer_Read(ring, nullptr, out, count);
}

void PreEcho_ProcessFrame(PreEchoCore& core, PreEchoFilter& filter, const int16_t* near_end, int16_t* cleaned,
                          int16_t* echo) {
  const int count = core.layout->sub_frame;
  RingBuffer_Write(core.near_ring.get(), near_end, count);
  while (WholePartitions(core, core.near_ring) > 0) ProcessPartition(core, filter);
  ReadOutput(core.cleaned_ring.get(), count, cleaned);
  ReadOutput(core.echo_ring.get(), count, echo);
}

}  // namespace

int PreEcho_Create(PreEchoCore** core) {
  if (core == nullptr) return -1;
  std::unique_ptr<PreEchoCore> made(new (std::nothrow) PreEchoCore);
  if (made) made->estimator.reset(PreDelay_Create(kPreEchoBins, kHistoryPartitions, 0));
  *core = made && made->estimator ? made.release() : nullptr;
  return *core != nullptr ? 0 : -1;
}

int PreEcho_Free(PreEchoCore* core) {
  if (core == nullptr) return -1;
  delete core;
  return 0;
}

int PreEcho_Init(PreEchoCore* core, int32_t rate_hz) {
  if (core == nullptr) return -1;
  const RateLayout* layout = FindRateLayout(rate_hz);
  if (layout == nullptr) return Fail(*core, kCoreBadParameter);
  core->initialised_mark = 0;
  if (layout != core->layout && !MakeRings(*core, *layout)) return Fail(*core, kCoreInitFailed);

  for (const auto* ring : {&core->far_ring, &core->near_ring, &core->cleaned_ring, &core->echo_ring}) {
    RingBuffer_Init(ring->get());
  }
  core->far_analyser = {};
  core->near_analyser = {};
  PreDelay_Init(core->estimator.get(), rate_hz);
  core->far_history.Clear();
  core->clocks = {};
  core->delay = {};
  core->delay_changed = false;
  core->far_came = false;
  core->block_counter = 0;
  core->initialised_mark = kCoreInitializedMark;
  return 0;
}

int PreEcho_BufferFarend(PreEchoCore* core, const int16_t* far_end, int16_t count) {
  if (core == nullptr || CheckBlock(*core, far_end != nullptr, count) != 0) return -1;
  RingBuffer_Write(core->far_ring.get(), far_end, count);
  return 0;
}

int PreEcho_Process(PreEchoCore* core, PreEchoFilter* filter, const int16_t* near_end, int16_t count, int16_t* cleaned,
                    int16_t* echo) {
  const bool has_buffers = filter != nullptr && near_end != nullptr && cleaned != nullptr && echo != nullptr;
  if (core == nullptr || CheckBlock(*core, has_buffers, count) != 0) return -1;
  const int sub_frame = core->layout->sub_frame;
  for (int start = 0; start + sub_frame <= count; start += sub_frame) {
    PreEcho_ProcessFrame(*core, *filter, near_end + start, cleaned + start, echo + start);
  }
  return 0;
}

bool PreEcho_TakeDelayChange(PreEchoCore* core) { return std::exchange(core->delay_changed, false); }

int PreEcho_AppliedDelay(const PreEchoCore* core) { return core->delay.applied(); }

void PreEcho_ResetBlockCounter(PreEchoCore* core) { core->block_counter = 0; }

int32_t PreEcho_LastError(const PreEchoCore* core) { return core != nullptr ? core->last_error : -1; }

}  // namespace vozerididozirar
