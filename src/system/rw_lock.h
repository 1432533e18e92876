#pragma once

#include <memory>

namespace vozerididozirar {

/// A lock for one writer or many readers. Not re-entrant.
class RWLockWrapper {
 public:
  /// The system's slim lock where it has them, else one built from condition variables.
  static std::unique_ptr<RWLockWrapper> NewRWLock();
  /// The form built from condition variables, whatever the system has. It prefers writers.
  static std::unique_ptr<RWLockWrapper> NewFallback();

  virtual ~RWLockWrapper() = default;
  virtual void LockExclusive() = 0;
  virtual void UnlockExclusive() = 0;
  virtual void LockShared() = 0;
  virtual void UnlockShared() = 0;
};

template <void (RWLockWrapper::*Lock)(), void (RWLockWrapper::*Unlock)()>
class [[nodiscard]] RWLockGuard {
 public:
  explicit RWLockGuard(RWLockWrapper& lock) : lock_(lock) { (lock_.*Lock)(); }
  ~RWLockGuard() { (lock_.*Unlock)(); }
  RWLockGuard(const RWLockGuard&) = delete;
  RWLockGuard& operator=(const RWLockGuard&) = delete;

 private:
  RWLockWrapper& lock_;
};

using ExclusiveGuard = RWLockGuard<&RWLockWrapper::LockExclusive, &RWLockWrapper::UnlockExclusive>;
using SharedGuard = RWLockGuard<&RWLockWrapper::LockShared, &RWLockWrapper::UnlockShared>;

}  // namespace vozerididozirar
