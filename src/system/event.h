#pragma once

#include <cstdint>
#include <memory>

namespace vozerididozirar {

/// The time limit of a wait that has none; equal to Windows' INFINITE.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;

enum EventWaitResult : int32_t {
  kEventSignaled = 1,
  kEventError = 2,
  kEventTimeout = 3,
};

/// An auto-reset event, which a multimedia timer can also drive. Any thread may call.
class EventWrapper {
 public:
  static std::unique_ptr<EventWrapper> NewEvent();

  virtual ~EventWrapper() = default;
  /// Releases one waiter, or the next thread to wait.
  virtual bool Signal() = 0;
  virtual EventWaitResult WaitFor(uint32_t timeout_ms) = 0;
  /// Replaces the running timer. A one-shot timer signals the event; a periodic one only pulses it, so a period that
  /// ends while nobody waits is lost.
  virtual bool ArmTimer(bool periodic, uint32_t time_ms) = 0;
  virtual bool DisarmTimer() = 0;
};

}  // namespace vozerididozirar
