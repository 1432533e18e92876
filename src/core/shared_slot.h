#pragma once

#include <memory>
#include <utility>

#include "system/critical_section.h"

namespace varadid {

/// Owns an object that clients start and stop while the audio threads use it, such as a recorder.
/// Making and deleting it, which open files and join threads, never keep an audio thread waiting.
template <typename T>
class SharedSlot {
 public:
  enum class Outcome { kMade, kKept, kFailed };

  /// Fills an empty slot from `make`, which returns a std::unique_ptr<T>, null on failure.
  template <typename Make>
  Outcome Fill(Make make) {
    const CCountedLockGuard guard(change_lock_);
    if (object_) return Outcome::kKept;
    Exchange(make());
    return object_ ? Outcome::kMade : Outcome::kFailed;
  }

  /// Deletes the object before `make` runs, so the two may use the same files.
  template <typename Make>
  void Replace(Make make) {
    const CCountedLockGuard guard(change_lock_);
    Clear();
    Fill(make);
  }

  /// Waits for a use in progress and deletes the object. False when there was none.
  bool Clear() {
    const CCountedLockGuard guard(change_lock_);
    return Exchange(nullptr) != nullptr;
  }

  /// Calls `use` with the object, if there is one. Uses do not overlap.
  template <typename Function>
  void Use(Function use) {
    const CCountedLockGuard guard(use_lock_);
    if (object_) use(*object_);
  }

 private:
  std::unique_ptr<T> Exchange(std::unique_ptr<T> object) {
    const CCountedLockGuard guard(use_lock_);
    return std::exchange(object_, std::move(object));
  }

  CCountedLock change_lock_;
  CCountedLock use_lock_;
  std::unique_ptr<T> object_;  // Written under both locks.
};

}  // namespace varadid
