#include "core/device_settings.h"

#include <utility>

namespace varadid {

void DeviceChoice::RequestReset() {
  const CCountedLockGuard guard(lock_);
  reset_requested_ = true;
}

void DeviceChoice::RequestSwitch(std::wstring_view id, bool force) {
  const CCountedLockGuard guard(lock_);
  if (id == id_ && !force) return;
  id_ = id;
  reset_requested_ = true;
  switch_requested_ = true;
}

void DeviceChoice::AssumeDefault() {
  const CCountedLockGuard guard(lock_);
  if (!switch_requested_) id_ = kDefaultDeviceId;
}

void DeviceChoice::MarkLost() {
  const CCountedLockGuard guard(lock_);
  switch_requested_ = true;
}

std::optional<DeviceChoice::Reset> DeviceChoice::TakeReset() {
  const CCountedLockGuard guard(lock_);
  if (!std::exchange(reset_requested_, false)) return std::nullopt;
  Reset reset;
  if (std::exchange(switch_requested_, false)) reset.switch_to = id_;
  return reset;
}

}  // namespace varadid
