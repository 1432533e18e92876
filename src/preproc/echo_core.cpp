#include "preproc/echo_core.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <utility>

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

/// Tells from the jitter between the two sides which clock, if either, runs ahead of the other.
///
/// After each fill, the balance of open slots less waiting far partitions says which side is ahead. Jitter and bursts
/// swing it both ways. A speaker that plays slower than the microphone records keeps a slot open all the time; one that
/// plays faster keeps far partitions waiting. A whole watch that sees one of these is a sighting of that side's lead.
/// The first sighting names the side ahead; naming the other takes two watches in a row that see it, since one can be
/// the wake of a step taken on a wobble of the estimate. A side that has not been seen for long is no longer named.
/// Early on, and after a standstill, a far end that has run dry starts the watch again: its open slots say nothing of
/// the clocks.
class ClockWatch {
 public:
  enum class Lead { kNone, kNearEnd, kFarEnd };

  void Observe(int open_less_waiting) {
    lowest_ = std::min(lowest_, open_less_waiting);
    highest_ = std::max(highest_, open_less_waiting);
    if (++observed_ < kWatchPartitions) return;
    Lead seen = Lead::kNone;
    if (lowest_ >= kNearEndAhead) seen = Lead::kNearEnd;
    if (highest_ <= kFarEndAhead) seen = Lead::kFarEnd;
    lasting_ = seen;
    Judge(seen);
    Restart();
  }

  Lead lead() const { return lead_; }
  void Forget() { lead_ = Lead::kNone; }

  /// A step of the delay that `lead` explains has been taken up: as good as a sighting.
  void Confirm(Lead lead) {
    if (lead == lead_) unseen_watches_ = 0;
  }

  /// For a near partition that found the far end dry: the watch starts again.
  void Restart() {
    observed_ = 0;
    lowest_ = std::numeric_limits<int>::max();
    highest_ = std::numeric_limits<int>::min();
  }

  /// The side that the last watch saw ahead all the time, while nothing has taken that up yet.
  Lead lasting() const { return lasting_; }
  /// Whether the last watch saw `lead` all the time and nothing has taken it up yet. It counts as taken up now.
  bool TakeLasting(Lead lead) {
    if (lasting_ != lead) return false;
    lasting_ = Lead::kNone;
    return true;
  }

 private:
  static constexpr int kWatchPartitions = 250;
  // A slot that stays open, or a far partition more than the block sizes leave waiting.
  static constexpr int kNearEndAhead = 1;
  static constexpr int kFarEndAhead = -2;
  // Longer than a lead of 100 ppm takes to build up a partition, which is 40 watches.
  static constexpr int kForgetAfterWatches = 100;

  void Judge(Lead seen) {
    if (seen != Lead::kNone && (seen == lead_ || lead_ == Lead::kNone || seen == last_seen_)) {
      lead_ = seen;
      unseen_watches_ = 0;
    } else if (++unseen_watches_ > kForgetAfterWatches) {
      lead_ = Lead::kNone;
    }
    last_seen_ = seen;
  }

  int observed_ = 0;
  int lowest_ = std::numeric_limits<int>::max();
  int highest_ = std::numeric_limits<int>::min();
  int unseen_watches_ = 0;
  Lead lead_ = Lead::kNone;
  Lead last_seen_ = Lead::kNone;
  Lead lasting_ = Lead::kNone;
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
  /// The side whose lead the history takes up next: the near end's by standing still, the far end's by moving on by
  /// two.
  ClockWatch::Lead correcting = ClockWatch::Lead::kNone;
  int correcting_for = 0;    ///< Near partitions since that was decided.
  int corrections_left = 0;  ///< Partitions of it still to take up.
  int far_end_step = 0;      ///< 1 when the filter's far end skips a partition this time, -1 when it repeats one.
  DelayTracker delay;
  bool delay_changed = false;
  int block_counter = 0;  ///< Near partitions since the history last stood still.
};

namespace {

constexpr int kFarRingSubFrames = 50;

// So long after a start or a standstill, the history moves only when far audio has arrived.
constexpr int kGracePartitions = 500;
constexpr int kMaxBlockCounter = 30000;
// A correction that finds no chance to be made in so long is given up, and the lead that asked for it forgotten.
constexpr int kCorrectionPartitions = 250;
// An estimate that lags the drift of a short echo sees it two partitions at a time.
constexpr int kMostDriftPartitions = 2;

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

bool OpenSlot(PreEchoCore& core, int waiting) {
  if (PreDelay_InsertGap(core.estimator.get(), core.delay.applied(), waiting) != 1) return false;
  core.far_history.OpenSlot();
  return true;
}

/// Whether the applied delay may move `partitions` (1 or -1) along with the history. It must still point past the
/// open slots, at a far partition that has arrived, and stay within the history.
bool CanMoveDelay(const PreEchoCore& core, int partitions) {
  const int wanted = core.delay.wanted() + partitions;
  return core.delay.estimated() && wanted >= core.far_history.open_slots() && wanted < kHistoryPartitions - 1;
}

/// The history has moved one partition more or less than the near end, so each far partition lies one position further
/// back or nearer. The applied delay and the estimator's record move along, and the filter's far end goes on as it was.
void MoveDelayWithHistory(PreEchoCore& core, int partitions) {
  PreDelay_ShiftDelays(core.estimator.get(), partitions);
  core.delay.Shift(partitions);
}

/// The history moves on by two partitions (1) or stands still (-1) while the applied delay stays, for an echo that has
/// moved a partition the other way, or one partition of a larger move: the filter's far end skips or repeats a
/// partition and so catches up with its echo. The estimator's record moves along, the filter moves its echo path once
/// its far end is known, and nothing else changes: the filter goes on with what it has learnt.
void StepFarEnd(PreEchoCore& core, int partitions) {
  core.clocks.Confirm(core.correcting);
  if (--core.corrections_left <= 0) core.correcting = ClockWatch::Lead::kNone;
  core.far_end_step = partitions;
  PreDelay_ShiftDelays(core.estimator.get(), partitions);
}

/// The far end has run dry and the history can wait no longer: it stands still until far audio comes, and what was
/// seen of the clocks before says nothing of them after.
void StandStill(PreEchoCore& core) {
  core.block_counter = 0;
  core.clocks = {};
  core.correcting = ClockWatch::Lead::kNone;
  core.corrections_left = 0;
}

/// Moves the far history on by one near partition, unless the far end has run dry. Where a clock is ahead, it moves by
/// two or not at all: for a step of the delay that the drift explains, the filter's far end skips or repeats a
/// partition; for a lead that the slots have shown all the time, the applied delay moves along instead, so that
/// neither open slots nor waiting far partitions pile up.
void AgeFarHistory(PreEchoCore& core) {
  using Lead = ClockWatch::Lead;
  core.block_counter = std::min(core.block_counter + 1, kMaxBlockCounter);
  const int waiting = WholePartitions(core, core.far_ring);
  if (core.block_counter < kGracePartitions && waiting == 0) return core.clocks.Restart();

  // The near end ahead: the history stands still.
  if (core.correcting == Lead::kNearEnd) return StepFarEnd(core, -1);
  if (CanMoveDelay(core, -1) && core.clocks.TakeLasting(Lead::kNearEnd)) return MoveDelayWithHistory(core, -1);

  if (!OpenSlot(core, waiting)) return StandStill(core);

  // The far end ahead: the history moves on by a second partition.
  const bool step = core.correcting == Lead::kFarEnd;
  const bool lasting = !step && CanMoveDelay(core, 1) && core.clocks.lasting() == Lead::kFarEnd;
  if (!(step || lasting) || !OpenSlot(core, waiting)) return;
  if (step) return StepFarEnd(core, 1);
  core.clocks.TakeLasting(Lead::kFarEnd);
  MoveDelayWithHistory(core, 1);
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
  }
  return true;
}

/// Moves the filter along with a step of its far end, now that the partition a skip passes over has arrived.
void MoveFilterFarEnd(PreEchoCore& core, PreEchoFilter& filter) {
  const int step = std::exchange(core.far_end_step, 0);
  if (step == 1) PreEchoFilter_SkipFarPartition(&filter, core.far_history.Delayed(core.delay.applied() + 1));
  if (step == -1) PreEchoFilter_RepeatFarPartition(&filter);
}

/// Applies the estimate; every step costs the filter what it has learnt. But once the delay has settled and the watch
/// names a clock that runs ahead, a step of one or two partitions is drift, or the wake of a step taken on a wobble:
/// the history takes it up instead, the estimator's record moves along, and the filter keeps its echo. Until that is
/// done the estimate is not followed.
void FollowDelay(PreEchoCore& core, PreEchoFilter& filter, int estimate) {
  using Lead = ClockWatch::Lead;
  if (core.correcting != Lead::kNone) {
    if (++core.correcting_for <= kCorrectionPartitions) return;
    core.correcting = Lead::kNone;
    core.clocks.Forget();
  }
  const int before = core.delay.applied();
  const int wanted_before = core.delay.wanted();
  const bool settled = core.delay.settled();
  const int step = core.delay.Update(estimate);
  if (step == 0) return;
  const Lead lead = core.clocks.lead();
  if (settled && lead != Lead::kNone && std::abs(step) <= kMostDriftPartitions) {
    core.delay.Keep(wanted_before, estimate - step);
    core.correcting = step > 0 ? Lead::kNearEnd : Lead::kFarEnd;
    core.correcting_for = 0;
    core.corrections_left = std::abs(step);
    return;
  }
  if (core.delay.applied() != before) filter.delay_changed = core.delay_changed = true;
}

/// The far partition whose echo is in `near_end`, or null when the estimator fails.
const int16_t* PreEcho_AlignFarPartition(PreEchoCore& core, PreEchoFilter& filter, const int16_t* near_end) {
  AgeFarHistory(core);
  if (!FillFarHistory(core)) return nullptr;
  core.clocks.Observe(core.far_history.open_slots() - WholePartitions(core, core.far_ring));
  MoveFilterFarEnd(core, filter);

  const auto [magnitudes, shift] = core.near_analyser.Analyse(near_end, core.layout->partition);
  const int estimate = PreDelay_Process(core.estimator.get(), magnitudes.data(), kPreEchoBins, shift);
  if (estimate == -1) return nullptr;
  FollowDelay(core, filter, estimate);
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
  core->correcting = ClockWatch::Lead::kNone;
  core->corrections_left = 0;
  core->far_end_step = 0;
  core->delay = {};
  core->delay_changed = false;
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
