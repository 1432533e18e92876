/*
 * Derives the Win32 clocks, calendar dates and timers from one source, the scheduler's NowNs.
 * Calendar time is NowNs plus an offset in Calendar, which ScopedDate swaps to move the date
 * without touching the tick counts. Waitable and multimedia timers both go through Schedule and
 * Cancel, the first storing their TimerId in the waitable object, the second in a map by id. The
 * offset, the map and the timer objects are shared state and are used under the Lock.
 */
#include <standin/kernel.h>
#include <timeapi.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <utility>

#include "kernel/scheduler.h"

using namespace standin::kernel;

namespace {

constexpr int64_t kNsPerUnit = 100;  // Of file times and due times.
// The performance counter runs at a frequency of its own, as on many machines: a program that takes its ticks for
// units of 100 ns goes wrong.
constexpr int64_t kCounterHz = 3'579'545;
constexpr int64_t kUnitsFrom1601To1970 = 116'444'736'000'000'000;
constexpr UINT kLongestTimerMs = 1'000'000;

struct Calendar {
  // The calendar time at which NowNs read 0. It is worked out when the Calendar is made, so dates
  // afterwards advance with NowNs and not with the host's clock.
  int64_t boot_ns = std::chrono::nanoseconds(std::chrono::system_clock::now().time_since_epoch()).count() - NowNs();
};

struct MultimediaTimers {
  std::map<UINT, TimerId> running;
  UINT last_id = 0;
};

int64_t NsSince1970() {
  const Lock lock;
  return Immortal<Calendar>().boot_ns + NowNs();
}

SYSTEMTIME BrokenDownNow(tm* (*break_down)(const time_t*, tm*)) {
  const Lock lock;  // The C library loads the time zone under a lock that ThreadSanitizer does not know.
  const int64_t now_ns = NsSince1970();
  const time_t seconds = now_ns / kNsPerSecond;
  tm parts{};
  break_down(&seconds, &parts);
  const auto word = [](int64_t value) { return static_cast<WORD>(value); };
  // SYSTEMTIME puts the weekday before the day of the month. The C library counts years from 1900
  // and months from 0, hence the two additions.
  return {word(parts.tm_year + 1900), word(parts.tm_mon + 1), word(parts.tm_wday), word(parts.tm_mday),
          word(parts.tm_hour),        word(parts.tm_min),     word(parts.tm_sec),  word(now_ns / kNsPerMs % 1000)};
}

}  // namespace

// The cast wraps to 0 after 2^32 ms, about 49.7 days, so callers should compare differences.
DWORD GetTickCount() { return static_cast<DWORD>(NowNs() / kNsPerMs); }

DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  const int64_t now_ns = NowNs();
  // Whole seconds and the remainder are scaled apart, since now_ns * kCounterHz would overflow 64
  // bits after about 43 minutes. At 1.5 s this gives 3579545 + 1789772 = 5369317, rounded down.
  count->QuadPart = now_ns / kNsPerSecond * kCounterHz + now_ns % kNsPerSecond * kCounterHz / kNsPerSecond;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* counts_per_second) {
  if (FailsWithLastError("QueryPerformanceFrequency")) return FALSE;
  counts_per_second->QuadPart = kCounterHz;
  return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  const int64_t units = NsSince1970() / kNsPerUnit + kUnitsFrom1601To1970;
  *time = {static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

void GetSystemTime(SYSTEMTIME* time) { *time = BrokenDownNow(gmtime_r); }

void GetLocalTime(SYSTEMTIME* time) { *time = BrokenDownNow(localtime_r); }

BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* due_100ns, LONG period_ms, PTIMERAPCROUTINE completion,
                      LPVOID, BOOL) {
  if (FailsWithLastError("SetWaitableTimer")) return FALSE;
  if (completion || due_100ns->QuadPart > 0) Misuse("only relative timers without a completion routine are supported");
  if (period_ms < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Relative due times are negative: -10'000 units become 1'000'000 ns, which is 1 ms from now. A
  // due time of 0 fires at once.
  const int64_t delay_ns = -due_100ns->QuadPart * kNsPerUnit;
  const Lock lock;
  Waitable* object = FindObject(handle, Waitable::Kind::kTimer).get();
  if (!object) return FALSE;
  const auto signal = [object] {
    object->signalled = true;
    WakeWaiters();
  };
  // Setting a timer again replaces its earlier schedule. Without the Cancel, the old due time
  // would still signal the object.
  Cancel(object->timer);
  object->signalled = false;
  object->timer = Schedule(NowNs() + delay_ns, signal, period_ms * kNsPerMs);
  return TRUE;
}

BOOL CancelWaitableTimer(HANDLE handle) {
  if (FailsWithLastError("CancelWaitableTimer")) return FALSE;
  const Lock lock;
  const auto object = FindObject(handle, Waitable::Kind::kTimer);
  // Leaves signalled as it is, so a timer that has already fired still satisfies a wait.
  if (object) Cancel(object->timer);
  return object != nullptr;
}

MMRESULT timeBeginPeriod(UINT period_ms) {
  if (period_ms == 0) return TIMERR_NOCANDO;
  CountObjects("timer period", 1);
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period_ms) {
  if (period_ms == 0 || standin::LiveObjects("timer period") == 0) return TIMERR_NOCANDO;
  CountObjects("timer period", -1);
  return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delay_ms, UINT, LPTIMECALLBACK target, DWORD_PTR, UINT flags) {
  if (InjectedFault("timeSetEvent") || delay_ms == 0 || delay_ms > kLongestTimerMs) return 0;
  if ((flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) == 0) Misuse("timer functions are not supported");
  const Lock lock;
  auto& timers = Immortal<MultimediaTimers>();
  // Ids start at 1, because 0 is what the caller gets on failure.
  const UINT id = ++timers.last_id;
  const bool periodic = (flags & TIME_PERIODIC) != 0;
  const auto fire = [=, event = reinterpret_cast<HANDLE>(target)] {
    if (!SignalEvent(event)) Misuse("a multimedia timer outlived its event");
    if (flags & TIME_CALLBACK_EVENT_PULSE) FindObject(event)->signalled = false;
    // A one-shot timer ends itself the way a caller would, so its map entry and its share of the
    // object count go too.
    if (!periodic) timeKillEvent(id);
  };
  const int64_t delay_ns = delay_ms * kNsPerMs;
  timers.running[id] = Schedule(NowNs() + delay_ns, fire, periodic ? delay_ns : 0);
  CountObjects("multimedia timer", 1);
  return id;
}

MMRESULT timeKillEvent(UINT timer_id) {
  const Lock lock;
  // Extracting finds and removes the entry in one step, so a second kill of the same id fails and
  // the count drops only once.
  const auto entry = Immortal<MultimediaTimers>().running.extract(timer_id);
  if (!entry) return TIMERR_NOCANDO;
  Cancel(entry.mapped());
  CountObjects("multimedia timer", -1);
  return TIMERR_NOERROR;
}

namespace standin {

ScopedDate::ScopedDate(int64_t ns_since_1970) {
  const Lock lock;
  int64_t& boot_ns = Immortal<Calendar>().boot_ns;
  // With NowNs at 5 s, a date of 0 stores an offset of -5 s, so the calendar reads 1970 now and
  // runs on from there. Nested dates must end in reverse order, as scopes do, for each to restore
  // the right offset.
  earlier_boot_ns_ = std::exchange(boot_ns, ns_since_1970 - NowNs());
}

ScopedDate::~ScopedDate() {
  const Lock lock;
  Immortal<Calendar>().boot_ns = earlier_boot_ns_;
}

}  // namespace standin
