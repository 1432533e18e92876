#pragma once

#include <memory>

#include "device/audio_device_module.h"
#include "system/critical_section.h"

namespace varadid {

/// Lends the device thread's module to other threads. No lock is held while a borrower uses it, because the module
/// calls the client's listeners under its own locks, and they may be borrowers too.
class SharedDeviceModule {
 public:
  using Pointer = std::shared_ptr<vozerididozirar::AudioDeviceModule>;

  /// Null while there is no module. Keep it for the length of one operation only.
  Pointer Borrow() const;

  void Publish(Pointer module);
  /// Lends no more, waits for the borrowers and returns the only reference: the module ends on the thread that made it.
  Pointer Withdraw();

 private:
  mutable CCountedLock lock_;
  Pointer module_;
};

}  // namespace varadid
