#pragma once

#include <windows.h>

#include <atomic>

namespace vozerididozirar {

/// Tells whether the caller runs on the thread that owns it: at first, the one that made it.
class ThreadAffinityChecker {
 public:
  bool IsCurrentThread() {
    const DWORD caller = GetCurrentThreadId();
    DWORD owner = kNobody;
    return owner_.compare_exchange_strong(owner, caller) || owner == caller;
  }

  /// The next caller of IsCurrentThread becomes the owner.
  void Detach() { owner_ = kNobody; }

 private:
  static constexpr DWORD kNobody = 0;

  std::atomic<DWORD> owner_ = GetCurrentThreadId();
};

}  // namespace vozerididozirar
