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
/// plays faster keeps far partitions waiting. A whole watch that sees one of these names the side ahead, until a watch
/// sees the other. A far end that has run dry leaves slots open that say nothing of the clocks: no watch counts while
/// it is dry, and once the history has stood still for it, nothing seen before counts either.
class ClockWatch {
 public:
  enum class Lead { kNone, kNearEnd, kFarEnd };

  void Observe(int open_less_waiting) {
    lowest_ = std::min(lowest_, open_less_waiting);
    highest_ = std::max(highest_, open_less_waiting);
    if (++observed_ < kWatchPartitions) return;
    lasting_ = Lead::kNone;
    if (lowest_ >= kNearEndAhead) lead_ = lasting_ = Lead::kNearEnd;
    if (highest_ <= kFarEndAhead) lead_ = lasting_ = Lead::kFarEnd;
    observed_ = 0;
    lowest_ = std::numeric_limits<int>::max();
    highest_ = std::numeric_limits<int>::min();
  }

  Lead lead() const { return lead_; }
  void Forget() { lead_ = Lead::kNone; }

  /// For a near partition that found the far end dry: the watch starts again.
  void Restart() {
    observed_ = 0;
    lowest_ = std::numeric_limits<int>::max();
    highest_ = std::numeric_limits<int>::min();
  }

  /// Whether the last watch saw `lead` all the time and nothing has taken it up yet. It counts as taken up now.
  Lead lasting() const { return lasting_; }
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

  int observed_ = 0;
  int lowest_ = std::numeric_limits<int>::max();
  int highest_ = std::numeric_limits<int>::min();
  Lead lead_ = Lead::kNone;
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
  ClockWatch::Lead correcting = ClockWatch::Lead::kNone;  ///< The side whose lead the history takes up next.
  int correcting_for = 0;                                 ///< Near partitions since that was decided.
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

/// Whether the history may count every position `partitions` (1 or -1) further back than now. The applied delay must
/// still point past the open slots, at a far partition that has arrived.
bool CanRenumber(const PreEchoCore& core, int partitions) {
  const int applied = core.delay.applied() + partitions;
  return core.delay.estimated() && applied >= core.far_history.open_slots() && applied < kHistoryPartitions - 1;
}

/// The history has moved one partition more or less than the near end, so each far partition lies one position further
/// back or nearer. Moving the applied delay along keeps the filter's far end as it was.
void Renumber(PreEchoCore& core, int partitions) {
  PreDelay_ShiftDelays(core.estimator.get(), partitions);
  core.delay.Shift(partitions);
}

/// For a far end that now reaches the filter `partitions` (1 or -1) later than before, relative to its echo: the echo
/// path that the filter has learnt moves by as many of its blocks the other way, so it still fits.
void MoveEchoPath(PreEchoFilter& filter, int partitions) {
  if (filter.blocks == 0) return;  // A filter that was never set up has no echo path to move.
  auto& weights = filter.learnt.weights;
  const auto used = weights.begin() + filter.blocks;
  if (partitions > 0) {
    std::shift_left(weights.begin(), used, 1);
    *(used - 1) = {};
  } else {
    std::shift_right(weights.begin(), used, 1);
    weights.front() = {};
  }
}

/// The history takes up a lead of one clock: for one near partition it stands still, or moves on by two. The far end
/// that the filter sees then repeats a partition or skips one, so its echo path moves along. The noise stage is told
/// as for a change of delay, since the filter's far blocks do not follow on from each other for a moment.
void TakeUpLead(PreEchoCore& core, PreEchoFilter& filter, int partitions) {
  core.correcting = ClockWatch::Lead::kNone;
  PreDelay_ShiftDelays(core.estimator.get(), partitions);
  MoveEchoPath(filter, -partitions);
  core.delay_changed = true;
}

/// Moves the far history on by one near partition, unless the far end has run dry. Besides the steps of drift that the
/// delay asks for, a lead that the slots show all the time is taken up without moving the filter's far end, so that
/// neither open slots nor waiting far partitions pile up.
void AgeFarHistory(PreEchoCore& core, PreEchoFilter& filter) {
  using Lead = ClockWatch::Lead;
  core.block_counter = std::min(core.block_counter + 1, kMaxBlockCounter);
  const int waiting = WholePartitions(core, core.far_ring);
  if (core.block_counter < kGracePartitions && waiting == 0) return core.clocks.Restart();
  if (core.correcting == Lead::kNearEnd) return TakeUpLead(core, filter, -1);
  if (CanRenumber(core, -1) && core.clocks.TakeLasting(Lead::kNearEnd)) return Renumber(core, -1);
  if (!OpenSlot(core, waiting)) {
    core.block_counter = 0;
    core.clocks = {};
  } else if (core.correcting == Lead::kFarEnd) {
    if (OpenSlot(core, waiting)) TakeUpLead(core, filter, 1);
  } else if (CanRenumber(core, 1) && core.clocks.lasting() == Lead::kFarEnd && OpenSlot(core, waiting)) {
    core.clocks.TakeLasting(Lead::kFarEnd);
    Renumber(core, 1);
  }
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

/// Applies the estimate; every step costs the filter what it has learnt. But once the delay has settled, a step of one
/// partition the way the clocks drift apart is their drift: the history takes it up instead, the estimator's record
/// moves along, and the filter keeps its echo. Until that is done the estimate is not followed.
void FollowDelay(PreEchoCore& core, PreEchoFilter& filter, int estimate) {
  using Lead = ClockWatch::Lead;
  if (core.correcting != Lead::kNone) {
    if (++core.correcting_for <= kCorrectionPartitions) return;
    core.correcting = Lead::kNone;
    core.clocks.Forget();
  }
  const int before = core.delay.applied();
  const bool settled = core.delay.settled();
  if (!core.delay.Update(estimate)) return;
  const int step = core.delay.applied() - before;
  const Lead lead = core.clocks.lead();
  if (settled && ((step == 1 && lead == Lead::kNearEnd) || (step == -1 && lead == Lead::kFarEnd))) {
    core.delay.Keep(before, estimate - step);
    core.correcting = lead;
    core.correcting_for = 0;
    return;
  }
  filter.delay_changed = core.delay_changed = true;
}

/// The far partition whose echo is in `near_end`, or null when the estimator fails.
const int16_t* PreEcho_AlignFarPartition(PreEchoCore& core, PreEchoFilter& filter, const int16_t* near_end) {
  AgeFarHistory(core, filter);
  if (!FillFarHistory(core)) return nullptr;
  core.clocks.Observe(core.far_history.open_slots() - WholePartitions(core, core.far_ring));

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
