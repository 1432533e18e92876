/*
 * Implements critical sections, reader-writer locks and condition variables on top of the
 * scheduler's Await and WakeWaiters. A critical section is taken and given with atomic operations
 * and turns to the scheduler only under contention, while the other two do all their bookkeeping
 * under the kernel Lock. Waiting predicates have side effects: the call that returns true has
 * already claimed the lock for the waiter. A condition variable holds no waiters itself; they
 * stand in one shared list.
 */
#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/sanitizer.h"
#include "kernel/scheduler.h"

using namespace standin::kernel;

namespace {

constexpr uint32_t kInitialisedMark = 0x5EC7104E;

// CRITICAL_SECTION::state. Only a contended section involves the scheduler.
enum : int32_t { kFree, kHeld, kContended };

// A relaxed load is enough to ask "is it mine?", because a thread's own id is stored and cleared
// only by that thread.
DWORD Owner(CRITICAL_SECTION* section) {
  if (section->initialised_mark != kInitialisedMark) Misuse("use of a critical section that is not initialised");
  return std::atomic_ref(section->owner_id).load(std::memory_order_relaxed);
}

void Take(CRITICAL_SECTION* section) {
  STANDIN_ANNOTATE(__tsan_mutex_pre_lock(section, 0));
  const std::atomic_ref state(section->state);
  if (int32_t expected = kFree; !state.compare_exchange_strong(expected, kHeld)) {
    const Lock lock;
    // Marks the section contended even when this call wins it, as others may still be waiting.
    // With A holding and B waiting, A's Give reads kContended and wakes B, whose exchange now
    // returns kFree; B's own Give will then wake again.
    Await("EnterCriticalSection", INFINITE, [&] { return state.exchange(kContended) == kFree; });
  }
  std::atomic_ref(section->owner_id).store(GetCurrentThreadId(), std::memory_order_relaxed);
  STANDIN_ANNOTATE(__tsan_mutex_post_lock(section, 0, 0));
}

void Give(CRITICAL_SECTION* section) {
  STANDIN_ANNOTATE(__tsan_mutex_pre_unlock(section, 0));
  // Must come before the state is freed, or it could wipe out the id of the next holder.
  std::atomic_ref(section->owner_id).store(0, std::memory_order_relaxed);
  if (std::atomic_ref(section->state).exchange(kFree) == kContended) {
    // A waiter sets kContended and blocks without letting go of this lock in between, so the wake
    // cannot slip in before it is on the list.
    const Lock lock;
    WakeWaiters();
  }
  STANDIN_ANNOTATE(__tsan_mutex_post_unlock(section, 0));
}

struct Sleeper {
  const CONDITION_VARIABLE* condition;
  bool woken = false;
};

std::vector<Sleeper*>& Sleepers() { return Immortal<std::vector<Sleeper*>>(); }

void Wake(const CONDITION_VARIABLE* condition, bool all) {
  const Lock lock;
  for (Sleeper* sleeper : Sleepers()) {
    // A woken sleeper stays listed until its thread runs, so it is skipped; otherwise two single
    // wakes in a row could both be spent on it.
    if (sleeper->condition != condition || sleeper->woken) continue;
    sleeper->woken = true;
    if (!all) break;
  }
  WakeWaiters();
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  *section = {.initialised_mark = kInitialisedMark, .state = kFree, .owner_id = 0, .depth = 0};
  STANDIN_ANNOTATE(__tsan_mutex_create(section, 0));
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (Owner(section) != 0) Misuse("DeleteCriticalSection while the section is held");
  STANDIN_ANNOTATE(__tsan_mutex_destroy(section, 0));
  section->initialised_mark = 0;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  // Only the first entry takes the section. The depth is changed by the holder alone and needs no
  // atomic access.
  if (Owner(section) != GetCurrentThreadId()) Take(section);
  ++section->depth;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  if (Owner(section) != GetCurrentThreadId()) Misuse("LeaveCriticalSection by a thread that does not hold it");
  if (--section->depth == 0) Give(section);
}

void InitializeSRWLock(SRWLOCK* lock) { *lock = {}; }

// Readers publish on one field and writers on the other, so that two readers are not ordered.
void AcquireSRWLockExclusive(SRWLOCK* lock) {
  const Lock kernel_lock;
  // The reader count is tested first, so a writer that still has to wait does not set has_writer.
  Await("AcquireSRWLockExclusive", INFINITE,
        [&] { return lock->readers == 0 && !std::exchange(lock->has_writer, true); });
  Observe(&lock->has_writer);
  Observe(&lock->readers);
}

void ReleaseSRWLockExclusive(SRWLOCK* lock) {
  const Lock kernel_lock;
  if (!std::exchange(lock->has_writer, false)) Misuse("ReleaseSRWLockExclusive without a writer");
  Publish(&lock->has_writer);
  WakeWaiters();
}

void AcquireSRWLockShared(SRWLOCK* lock) {
  const Lock kernel_lock;
  // The increment is the claim and happens only when there is no writer. A writer that is merely
  // waiting leaves no mark, so new readers still get in.
  Await("AcquireSRWLockShared", INFINITE, [&] { return !lock->has_writer && ++lock->readers > 0; });
  Observe(&lock->has_writer);
}

void ReleaseSRWLockShared(SRWLOCK* lock) {
  const Lock kernel_lock;
  if (lock->readers-- == 0) Misuse("ReleaseSRWLockShared without a reader");
  Publish(&lock->readers);
  WakeWaiters();
}

void InitializeConditionVariable(CONDITION_VARIABLE* condition) { *condition = {}; }

BOOL SleepConditionVariableCS(CONDITION_VARIABLE* condition, CRITICAL_SECTION* section, DWORD timeout_ms) {
  // LeaveCriticalSection frees the section only at depth 0, so a deeper entry would sleep while
  // holding it.
  if (Owner(section) != GetCurrentThreadId() || section->depth != 1) {
    Misuse("SleepConditionVariableCS needs the section entered exactly once");
  }
  Sleeper sleeper{condition};
  {
    // Joins the list before the section is left, so that a wake sent by the next holder finds this
    // sleeper.
    const Lock lock;
    Sleepers().push_back(&sleeper);
  }
  LeaveCriticalSection(section);
  {
    const Lock lock;
    Await("SleepConditionVariableCS", timeout_ms, [&] { return sleeper.woken; });
    // The entry points into this stack frame and must be gone before the function returns. After
    // this nobody can change `woken`.
    std::erase(Sleepers(), &sleeper);
  }
  EnterCriticalSection(section);
  // Goes by the flag and not by Await's result: a wake that arrives after the time-out but before
  // the erase still counts.
  if (!sleeper.woken) SetLastError(ERROR_TIMEOUT);
  return sleeper.woken;
}

void WakeConditionVariable(CONDITION_VARIABLE* condition) { Wake(condition, false); }

void WakeAllConditionVariable(CONDITION_VARIABLE* condition) { Wake(condition, true); }
