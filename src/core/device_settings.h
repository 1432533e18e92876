#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "system/critical_section.h"

// Wishes that any thread leaves for the device thread, which alone configures the device module.

namespace varadid {

/// The id that stands for whichever device the system has as its default.
inline constexpr std::wstring_view kDefaultDeviceId = L"default";

/// A setting, with the value that the device thread last applied.
template <typename T>
class DeferredSetting {
 public:
  void Want(T value) { wanted_ = value; }
  T Wanted() const { return wanted_; }

  /// The wanted value if it has yet to be applied, which it counts as from now on.
  std::optional<T> TakeChange(bool forced = false) {
    const T wanted = wanted_;
    if (applied_.exchange(wanted) == wanted && !forced) return std::nullopt;
    return wanted;
  }

  /// The device is known to have this value, whatever is wanted.
  void SetApplied(T value) { applied_ = value; }
  /// The device has this value, and nothing else is wanted.
  void Settle(T value) {
    wanted_ = value;
    applied_ = value;
  }

 private:
  std::atomic<T> wanted_{};
  std::atomic<T> applied_{};
};

/// The device chosen for one direction, and whether its stream is to be closed and opened again.
class DeviceChoice {
 public:
  struct Reset {
    std::optional<std::wstring> switch_to;  ///< The id to select while the stream is closed.
  };

  void RequestReset();
  /// Asks for a reset onto `id`, unless that is the chosen one and `force` is false.
  void RequestSwitch(std::wstring_view id, bool force);
  /// The default device has been selected without a request.
  void AssumeDefault();
  /// The module has lost the chosen device, or never got it, and does not look for it by itself: the next reset
  /// selects it again.
  void MarkLost();

  std::optional<Reset> TakeReset();

 private:
  CCountedLock lock_;
  std::wstring id_;
  bool reset_requested_ = false;
  bool switch_requested_ = false;
};

}  // namespace varadid
