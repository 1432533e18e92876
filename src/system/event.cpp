#include "system/event.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <atomic>

#include "system/make_or_null.h"
#include "system/scoped_handle.h"

namespace vozerididozirar {
namespace {

static_assert(kWaitForever == INFINITE);

// When the system had no event to give, every wait fails at once. A loop round it, often on a time-critical thread,
// then polls at this pace and does not spin.
constexpr uint32_t kFailedWaitMs = 5;

class EventWindows final : public EventWrapper {
 public:
  ~EventWindows() override { ReplaceTimer(0); }

  bool Signal() override { return SetEvent(event_.get()) != FALSE; }

  EventWaitResult WaitFor(uint32_t timeout_ms) override {
    switch (WaitForSingleObject(event_.get(), timeout_ms)) {
      case WAIT_OBJECT_0:
        return kEventSignaled;
      case WAIT_TIMEOUT:
        return kEventTimeout;
      default:
        Sleep(std::min(timeout_ms, kFailedWaitMs));
        return kEventError;
    }
  }

  bool ArmTimer(bool periodic, uint32_t time_ms) override {
    ReplaceTimer(0);
    if (!event_) return false;
    const UINT flags = periodic ? TIME_PERIODIC | TIME_CALLBACK_EVENT_PULSE : TIME_ONESHOT | TIME_CALLBACK_EVENT_SET;
    const UINT timer_id = timeSetEvent(time_ms, 0, reinterpret_cast<LPTIMECALLBACK>(event_.get()), 0, flags);
    ReplaceTimer(timer_id);
    return timer_id != 0;
  }

  bool DisarmTimer() override {
    ReplaceTimer(0);
    return true;
  }

 private:
  void ReplaceTimer(UINT timer_id) {
    if (const UINT running = timer_id_.exchange(timer_id); running != 0) timeKillEvent(running);
  }

  const ScopedHandle event_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::atomic<UINT> timer_id_ = 0;
};

}  // namespace

std::unique_ptr<EventWrapper> EventWrapper::NewEvent() { return MakeOrNull<EventWindows>(); }

}  // namespace vozerididozirar
