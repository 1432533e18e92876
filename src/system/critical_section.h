#pragma once

#include <cstdint>
#include <memory>

namespace vozerididozirar {

/// A re-entrant lock: its holder may take it again, and each Lock needs its Unlock.
class CriticalSectionWrapper {
 public:
  static std::unique_ptr<CriticalSectionWrapper> NewCriticalSection();

  virtual ~CriticalSectionWrapper() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

/// Holds a lock for a scope.
class [[nodiscard]] CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSectionWrapper& lock) : lock_(lock) { lock_.Lock(); }
  ~CriticalSectionGuard() { lock_.Unlock(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSectionWrapper& lock_;
};

}  // namespace vozerididozirar

namespace varadid {

/// The re-entrant lock that the engine's classes embed by value. Taken only through CCountedLockGuard.
class CCountedLock {
 private:
  friend class CCountedLockGuard;

  const std::unique_ptr<vozerididozirar::CriticalSectionWrapper> lock_ =
      vozerididozirar::CriticalSectionWrapper::NewCriticalSection();
  int32_t depth_ = 0;  // For whoever reads a crash dump.
};

/// Holds a CCountedLock for a scope; given null, it does nothing.
class [[nodiscard]] CCountedLockGuard {
 public:
  explicit CCountedLockGuard(CCountedLock& lock) : CCountedLockGuard(&lock) {}
  explicit CCountedLockGuard(CCountedLock* lock) : lock_(lock) {
    if (!lock_) return;
    lock_->lock_->Lock();
    ++lock_->depth_;
  }
  ~CCountedLockGuard() {
    if (!lock_) return;
    --lock_->depth_;
    lock_->lock_->Unlock();
  }
  CCountedLockGuard(const CCountedLockGuard&) = delete;
  CCountedLockGuard& operator=(const CCountedLockGuard&) = delete;

 private:
  CCountedLock* const lock_;
};

}  // namespace varadid
