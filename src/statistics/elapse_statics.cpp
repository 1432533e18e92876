/*
 * Gathers the largest and the summed elapse of each slot, without a lock on the adding side, and
 * writes them to the log. A snapshot empties the slots into two growing texts; the tenth logs and
 * clears them, so one line shows ten snapshots side by side.
 */
#include "statistics/elapse_statics.h"

#include <algorithm>
#include <span>

#include "system/atomic_max.h"
#include "system/log.h"
#include "system/text.h"

namespace varadid {
namespace {

constexpr int32_t kSnapshotsPerReport = 10;

std::string TakeText(std::span<std::atomic<uint32_t>> slots) {
  std::string text = "[";
  for (auto& slot : slots) {
    if (&slot != slots.data()) text += " ";
    // The exchange reads and clears in one step, so an amount added meanwhile lands in the next
    // snapshot.
    text += IntToString(static_cast<int32_t>(slot.exchange(0)));
  }
  return text + "] ";
}

}  // namespace

CAudioStreamStatics::CAudioStreamStatics(int32_t slot_count)
    : max_ms_(std::max(slot_count, 0)), sum_ms_(max_ms_.size()) {}

void CAudioStreamStatics::Add(size_t slot, uint32_t max_ms, uint32_t sum_ms) {
  // A slot beyond the constructed count is dropped silently; a count of zero or less drops them
  // all.
  if (slot >= max_ms_.size()) return;
  RaiseTo(max_ms_[slot], max_ms);
  sum_ms_[slot] += sum_ms;
}

void CAudioStreamStatics::SnapshotAndReport() {
  CCountedLockGuard guard(lock_);
  max_texts_ += TakeText(max_ms_);
  sum_texts_ += TakeText(sum_ms_);
  if (++snapshots_ < kSnapshotsPerReport) return;
  AudioLog("audio data interface max elapses staitcs report in last 10s: %s", max_texts_.c_str());
  AudioLog("audio data interface sum elapses staitcs report in last 10s: %s", sum_texts_.c_str());
  ForgetSnapshots();
}

void CAudioStreamStatics::Reset() {
  CCountedLockGuard guard(lock_);
  ForgetSnapshots();
  std::fill(max_ms_.begin(), max_ms_.end(), 0);
  std::fill(sum_ms_.begin(), sum_ms_.end(), 0);
}

void CAudioStreamStatics::ForgetSnapshots() {
  snapshots_ = 0;
  max_texts_.clear();
  sum_texts_.clear();
}

}  // namespace varadid
