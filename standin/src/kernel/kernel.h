// What the rest of the stand-in builds on: one lock, one clock, the fault hook and the object counts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace standin::kernel {

inline constexpr int64_t kNsPerMs = 1'000'000;
inline constexpr int64_t kNsPerSecond = 1'000'000'000;

/// Holds the one lock that guards all state of the stand-in. Re-entrant.
///
/// ThreadSanitizer sees neither the lock nor what is touched under it, so passing through the stand-in does not order
/// the engine's threads and hide their races. State is therefore touched *only* under it, and the engine is never
/// called with it held.
class [[nodiscard]] Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

/// Time since the system started, real or simulated. Never goes back. QueryPerformanceCounter counts it in ticks.
int64_t NowNs();

/// 0 stands for no timer.
using TimerId = uint64_t;

/// Calls `callback` at `deadline_ns`, and every `period_ns` from then on unless that is 0. It runs on any thread, with
/// the Lock held, and must not block; it may schedule and cancel timers, its own too.
TimerId Schedule(int64_t deadline_ns, std::function<void()> callback, int64_t period_ns = 0);
/// The callback is not called after this. A timer that is over is ignored.
void Cancel(TimerId timer);

/// SetEvent without the fault hook. False when the handle is not an open event.
bool SignalEvent(HANDLE event);
bool IsEvent(HANDLE handle);

/// The fault hook: the code with which a test wants this call to fail, if any. May block, so call it first, before
/// taking the Lock.
std::optional<int32_t> InjectedFault(std::string_view call);
/// The same for calls that report through GetLastError: sets the last error and returns true when the call must fail.
bool FailsWithLastError(std::string_view call);

/// Adds to the count that LiveObjects reports for `kind`.
void CountObjects(std::string_view kind, int change);

/// Counts its owner as alive.
class LiveObject {
 public:
  explicit LiveObject(const char* kind) : kind_(kind) { CountObjects(kind_, 1); }
  ~LiveObject() { CountObjects(kind_, -1); }
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;

 private:
  const char* const kind_;
};

/// As a global, makes functions available to LoadLibraryW and GetProcAddress.
class Library {
 public:
  struct Export {
    template <typename Function>
    Export(const char* export_name, Function* function)
        : name(export_name), address(reinterpret_cast<void*>(function)) {}

    const char* name;
    void* address;
  };

  Library(const wchar_t* file_name, std::initializer_list<Export> exports);
};

/// Reports misuse on which Windows would hang or corrupt memory, and aborts.
[[noreturn]] void Misuse(std::string_view what);

}  // namespace standin::kernel
