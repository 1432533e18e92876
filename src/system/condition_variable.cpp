/*
 * Provides condition variables in two forms: the system's own, looked up at run time, and one made
 * of Windows events. NewConditionVariable picks the first if all four functions are found, and the
 * second otherwise. In the event form waiters are counted under counter_lock_, which is separate
 * from the caller's lock and is not held while waiting.
 */
#include "system/condition_variable.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <optional>

#include "system/critical_section_windows.h"
#include "system/log.h"
#include "system/make_or_null.h"
#include "system/run_time_lookup.h"
#include "system/scoped_handle.h"

namespace vozerididozirar {
namespace {

// decltype takes only the types from the Windows header, so the program does not import these
// functions and can still start where they are absent.
struct NativeFunctions {
  decltype(InitializeConditionVariable)* initialize;
  decltype(SleepConditionVariableCS)* sleep;
  decltype(WakeConditionVariable)* wake_one;
  decltype(WakeAllConditionVariable)* wake_all;
};

// All four or none, so a partly filled table is not used.
std::optional<NativeFunctions> LookUpNativeFunctions(HMODULE kernel) {
  NativeFunctions functions{};
  if (!LookUpFunction(kernel, "InitializeConditionVariable", functions.initialize) ||
      !LookUpFunction(kernel, "SleepConditionVariableCS", functions.sleep) ||
      !LookUpFunction(kernel, "WakeConditionVariable", functions.wake_one) ||
      !LookUpFunction(kernel, "WakeAllConditionVariable", functions.wake_all)) {
    return std::nullopt;
  }
  Trace::Emit(kTraceStateInfo, kTraceModuleUtility, -1, "Loaded native condition variables");
  return functions;
}

// Null when the system lacks them. A library that failed to load is tried again next time.
const NativeFunctions* FindNativeFunctions() {
  static constinit std::atomic<HMODULE> kernel = nullptr;
  if (!kernel) {
    const HMODULE loaded = LoadKernelLibrary();
    if (!loaded) return nullptr;
    kernel = loaded;
  }
  // Runs once, and its result is kept even if functions were absent. The return above keeps a
  // failed load from being settled here for good.
  static const std::optional<NativeFunctions> functions = LookUpNativeFunctions(kernel);
  return functions ? &*functions : nullptr;
}

class ConditionVariableNativeWin final : public ConditionVariableWrapper {
 public:
  explicit ConditionVariableNativeWin(const NativeFunctions& functions) : functions_(functions) {
    functions_.initialize(&condition_);
  }

  bool WaitFor(CriticalSectionWrapper& lock, uint32_t timeout_ms) override {
    // The cast is unchecked: the lock must really be a CriticalSectionWindows.
    return functions_.sleep(&condition_, static_cast<CriticalSectionWindows&>(lock).native(), timeout_ms) != FALSE;
  }
  void NotifyOne() override { functions_.wake_one(&condition_); }
  void NotifyAll() override { functions_.wake_all(&condition_); }

 private:
  const NativeFunctions& functions_;
  CONDITION_VARIABLE condition_{};
};

// Waiters gather in one of two generations. NotifyAll releases that one and opens the other to newcomers.
class ConditionVariableEventWin final : public ConditionVariableWrapper {
 public:
  bool WaitFor(CriticalSectionWrapper& lock, uint32_t timeout_ms) override {
    // Joins before giving up the lock, so that a notifier who takes the lock next already finds
    // this waiter counted.
    Generation& generation = Join();
    lock.Unlock();
    const std::array<HANDLE, 2> events = {wake_one_.get(), generation.released.get()};
    const DWORD result = WaitForMultipleObjects(2, events.data(), FALSE, timeout_ms);
    Leave(generation);
    lock.Lock();
    return result != WAIT_TIMEOUT;
  }

  void NotifyOne() override {
    const CriticalSectionGuard guard(counter_lock_);
    // Without waiters the event stays unset, or it would wake somebody who starts waiting later.
    if (generations_[0].waiters + generations_[1].waiters > 0) SetEvent(wake_one_.get());
  }

  void NotifyAll() override {
    const CriticalSectionGuard guard(counter_lock_);
    // With current_ 0, waiters gather in generation 1. The flip makes that the released one, and
    // newcomers join generation 0, whose event is separate.
    current_ = 1 - current_;
    // Only the last waiter to leave resets the event. Set for an empty generation, it would stay
    // set and wake later waiters at once.
    if (generations_[current_].waiters > 0) SetEvent(generations_[current_].released.get());
  }

 private:
  struct Generation {
    uint32_t waiters = 0;
    // Manual reset: it stays set until the whole generation has passed.
    const ScopedHandle released{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };

  Generation& Join() {
    const CriticalSectionGuard guard(counter_lock_);
    Generation& generation = generations_[1 - current_];
    ++generation.waiters;
    return generation;
  }

  // The reset is under the lock: made any later, it could swallow a NotifyAll meant for a newcomer.
  void Leave(Generation& generation) {
    const CriticalSectionGuard guard(counter_lock_);
    if (--generation.waiters == 0) ResetEvent(generation.released.get());
  }

  CriticalSectionWindows counter_lock_;
  std::array<Generation, 2> generations_;
  size_t current_ = 0;  // The generation that the last NotifyAll released.
  // Automatic reset: each signal lets a single waiter through.
  const ScopedHandle wake_one_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

}  // namespace

std::unique_ptr<ConditionVariableWrapper> ConditionVariableWrapper::NewConditionVariable() {
  if (const NativeFunctions* functions = FindNativeFunctions())
    return MakeOrNull<ConditionVariableNativeWin>(*functions);
  return NewFallback();
}

std::unique_ptr<ConditionVariableWrapper> ConditionVariableWrapper::NewFallback() {
  return MakeOrNull<ConditionVariableEventWin>();
}

// Without a time-out the result says nothing, so the caller has to test its own condition again.
void ConditionVariableWrapper::Wait(CriticalSectionWrapper& lock) { WaitFor(lock, INFINITE); }

}  // namespace vozerididozirar
