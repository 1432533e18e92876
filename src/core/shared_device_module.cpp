#include "core/shared_device_module.h"

#include <utility>

#include "system/thread.h"

namespace varadid {

SharedDeviceModule::Pointer SharedDeviceModule::Borrow() const {
  const CCountedLockGuard guard(lock_);
  return module_;
}

void SharedDeviceModule::Publish(Pointer module) {
  const CCountedLockGuard guard(lock_);
  module_ = std::move(module);
}

SharedDeviceModule::Pointer SharedDeviceModule::Withdraw() {
  Pointer module = Borrow();
  Publish(nullptr);
  while (module.use_count() > 1) vozerididozirar::SleepMilliseconds(1);
  return module;
}

}  // namespace varadid
