#include "system/rw_lock.h"

#include <windows.h>

#include <optional>

#include "system/condition_variable.h"
#include "system/log.h"
#include "system/make_or_null.h"
#include "system/run_time_lookup.h"

namespace vozerididozirar {
namespace {

struct SlimLockFunctions {
  using Function = decltype(InitializeSRWLock);

  Function* initialize;
  Function* acquire_exclusive;
  Function* release_exclusive;
  Function* acquire_shared;
  Function* release_shared;
};

std::optional<SlimLockFunctions> LookUpSlimLockFunctions() {
  const HMODULE kernel = LoadKernelLibrary();
  SlimLockFunctions functions{};
  if (!kernel || !LookUpFunction(kernel, "InitializeSRWLock", functions.initialize) ||
      !LookUpFunction(kernel, "AcquireSRWLockExclusive", functions.acquire_exclusive) ||
      !LookUpFunction(kernel, "ReleaseSRWLockExclusive", functions.release_exclusive) ||
      !LookUpFunction(kernel, "AcquireSRWLockShared", functions.acquire_shared) ||
      !LookUpFunction(kernel, "ReleaseSRWLockShared", functions.release_shared)) {
    return std::nullopt;
  }
  Trace::Emit(kTraceStateInfo, kTraceModuleUtility, -1, "Loaded Native RW Lock");
  return functions;
}

class RWLockWin final : public RWLockWrapper {
 public:
  explicit RWLockWin(const SlimLockFunctions& functions) : functions_(functions) { functions_.initialize(&lock_); }

  void LockExclusive() override { functions_.acquire_exclusive(&lock_); }
  void UnlockExclusive() override { functions_.release_exclusive(&lock_); }
  void LockShared() override { functions_.acquire_shared(&lock_); }
  void UnlockShared() override { functions_.release_shared(&lock_); }

 private:
  const SlimLockFunctions& functions_;
  SRWLOCK lock_{};
};

class RWLockGeneric final : public RWLockWrapper {
 public:
  void LockExclusive() override {
    const CriticalSectionGuard guard(*lock_);
    ++writers_waiting_;
    while (writer_active_ || readers_active_ > 0) writers_condition_->Wait(*lock_);
    --writers_waiting_;
    writer_active_ = true;
  }

  void UnlockExclusive() override {
    const CriticalSectionGuard guard(*lock_);
    writer_active_ = false;
    if (writers_waiting_ > 0) {
      writers_condition_->NotifyOne();
    } else if (readers_waiting_ > 0) {
      readers_condition_->NotifyAll();
    }
  }

  void LockShared() override {
    const CriticalSectionGuard guard(*lock_);
    ++readers_waiting_;
    while (writer_active_ || writers_waiting_ > 0) readers_condition_->Wait(*lock_);
    --readers_waiting_;
    ++readers_active_;
  }

  void UnlockShared() override {
    const CriticalSectionGuard guard(*lock_);
    if (--readers_active_ == 0 && writers_waiting_ > 0) writers_condition_->NotifyOne();
  }

 private:
  const std::unique_ptr<CriticalSectionWrapper> lock_ = CriticalSectionWrapper::NewCriticalSection();
  const std::unique_ptr<ConditionVariableWrapper> readers_condition_ = ConditionVariableWrapper::NewConditionVariable();
  const std::unique_ptr<ConditionVariableWrapper> writers_condition_ = ConditionVariableWrapper::NewConditionVariable();
  int32_t readers_active_ = 0;
  bool writer_active_ = false;
  int32_t readers_waiting_ = 0;
  int32_t writers_waiting_ = 0;
};

}  // namespace

std::unique_ptr<RWLockWrapper> RWLockWrapper::NewRWLock() {
  static const std::optional<SlimLockFunctions> functions = LookUpSlimLockFunctions();
  if (functions) return MakeOrNull<RWLockWin>(*functions);
  return NewFallback();
}

std::unique_ptr<RWLockWrapper> RWLockWrapper::NewFallback() { return MakeOrNull<RWLockGeneric>(); }

}  // namespace vozerididozirar
