/*
 * Implements Windows handles for events, timers and threads, and the waits on them. A table maps
 * each handle to a shared Waitable, whose signalled flag is what waits look at. Signalling sets
 * the flag and wakes the waiters; each then tries to claim the signals it needs and goes on
 * waiting if it cannot. File descriptors are turned into handles by arithmetic alone and never
 * enter the table.
 */
#include <io.h>

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include "kernel/sanitizer.h"
#include "kernel/scheduler.h"

using namespace standin::kernel;

namespace {

// Each thread has its own last error, so a failure on one does not disturb another.
constinit thread_local DWORD last_error = ERROR_SUCCESS;

// Handles are multiples of four and never used twice. One that leaves a remainder of 1 stands for a file descriptor.
constexpr intptr_t kHandleStep = 4;
constexpr intptr_t kFileMark = 1;

struct HandleTable {
  std::unordered_map<HANDLE, std::shared_ptr<Waitable>> objects;
  // Raised by the step before use, so the first handle is 4 and null is never handed out.
  intptr_t last_handle = 0;
};

const char* KindName(const Waitable& object) {
  // Indexed by the kind's number, so the names must stay in the order of Waitable::Kind.
  constexpr std::array kNames = {"event", "waitable timer", "thread"};
  return kNames[static_cast<size_t>(object.kind)];
}

HANDLE CreateUnnamed(const char* call, Waitable::Kind kind, BOOL manual_reset, BOOL signalled, LPCWSTR name) {
  if (FailsWithLastError(call)) return nullptr;
  if (name) Misuse("named objects are not supported");
  const Lock lock;
  auto object = std::make_shared<Waitable>(kind, manual_reset);
  object->signalled = signalled;
  return OpenHandle(std::move(object));
}

using Objects = std::span<const std::shared_ptr<Waitable>>;

// Takes the signals that end a wait, and returns whose they were; none while it goes on.
Objects ClaimSignals(Objects objects, bool all) {
  const auto is_signalled = [](const auto& object) { return object->signalled; };
  if (all) {
    // When all are wanted, nothing is taken until every object is signalled, so a waiting thread
    // never holds part of a set.
    if (!std::ranges::all_of(objects, is_signalled)) return {};
  } else {
    const auto first = std::ranges::find_if(objects, is_signalled);
    if (first == objects.end()) return {};
    // When any will do, the lowest index wins. The result still points into the caller's array,
    // from which Wait works out the index.
    objects = {first, 1};
  }
  // An auto-reset object loses its signal to this wait; a manual-reset one stays signalled for
  // others.
  for (const auto& object : objects) object->signalled = object->manual_reset;
  return objects;
}

DWORD Wait(const char* call, std::span<const HANDLE> handles, bool all, DWORD timeout_ms) {
  if (FailsWithLastError(call)) return WAIT_FAILED;
  // An empty list has to be refused here: ClaimSignals would return an empty span for it, which
  // means that the wait goes on.
  if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const Lock lock;
  // Holds a reference to each object, so closing a handle on another thread does not destroy an
  // object that is being waited on.
  std::vector<std::shared_ptr<Waitable>> objects;
  for (HANDLE handle : handles) {
    if (!objects.emplace_back(FindObject(handle))) return WAIT_FAILED;
  }
  Objects claimed;
  // The condition does more than test: when it succeeds it has already taken the signals. A wait
  // that times out has taken none.
  if (!Await(call, timeout_ms, [&] { return !(claimed = ClaimSignals(objects, all)).empty(); })) return WAIT_TIMEOUT;
  // Counterpart of Publish in SignalEvent, on the same object. ThreadSanitizer does not see the
  // lock, so the order between signaller and waiter has to be declared.
  for (const auto& object : claimed) Observe(object.get());
  // If the third object ended a wait for any, the span starts two elements in and the result is
  // WAIT_OBJECT_0 + 2. A wait for all claims the whole array and gives WAIT_OBJECT_0.
  return WAIT_OBJECT_0 + static_cast<DWORD>(claimed.data() - objects.data());
}

}  // namespace

namespace standin::kernel {

HANDLE OpenHandle(std::shared_ptr<Waitable> object) {
  auto& table = Immortal<HandleTable>();
  const auto handle = reinterpret_cast<HANDLE>(table.last_handle += kHandleStep);
  // The kind is read before the object is moved into the table.
  CountObjects(KindName(*object), 1);
  table.objects.emplace(handle, std::move(object));
  return handle;
}

// Without a kind, any object will do. A missing handle and one of the wrong kind both set
// ERROR_INVALID_HANDLE. This takes no lock, so the caller must hold it.
std::shared_ptr<Waitable> FindObject(HANDLE handle, std::optional<Waitable::Kind> kind) {
  const auto& objects = Immortal<HandleTable>().objects;
  const auto found = objects.find(handle);
  if (found != objects.end() && (!kind || found->second->kind == kind)) return found->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool IsEvent(HANDLE handle) {
  const Lock lock;
  return FindObject(handle, Waitable::Kind::kEvent) != nullptr;
}

bool SignalEvent(HANDLE event) {
  const Lock lock;
  const auto object = FindObject(event, Waitable::Kind::kEvent);
  if (!object) return false;
  // Has to come before the flag is set and the waiters wake, so that what this thread did earlier
  // counts as done before their wait ends.
  Publish(object.get());
  object->signalled = true;
  WakeWaiters();
  return true;
}

}  // namespace standin::kernel

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

// Descriptor 3 becomes 3 * 4 + 1 = 13. The remainder of 1 keeps it apart from table handles, which
// are multiples of four.
intptr_t _get_osfhandle(int descriptor) { return descriptor < 0 ? -1 : descriptor * kHandleStep + kFileMark; }

int _open_osfhandle(intptr_t handle, int) {
  // 13 leaves 1 and gives back 3. A table handle leaves 0, and -1 leaves -1 in C++, so both yield
  // -1.
  return handle % kHandleStep == kFileMark ? static_cast<int>(handle / kHandleStep) : -1;
}

BOOL CloseHandle(HANDLE handle) {
  if (FailsWithLastError("CloseHandle")) return FALSE;
  // A file's handle is not in the table and is closed through its descriptor, before the lock is
  // taken.
  if (const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0); descriptor >= 0) {
    return _close(descriptor) == 0;
  }
  const Lock lock;
  const auto object = FindObject(handle);
  if (!object) return FALSE;
  CountObjects(KindName(*object), -1);
  // Drops only the table's reference; a wait in progress keeps its own.
  Immortal<HandleTable>().objects.erase(handle);
  return TRUE;
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manual_reset, BOOL signalled, LPCWSTR name) {
  return CreateUnnamed("CreateEventW", Waitable::Kind::kEvent, manual_reset, signalled, name);
}

HANDLE CreateWaitableTimerW(SECURITY_ATTRIBUTES*, BOOL manual_reset, LPCWSTR name) {
  return CreateUnnamed("CreateWaitableTimerW", Waitable::Kind::kTimer, manual_reset, FALSE, name);
}

BOOL SetEvent(HANDLE event) { return !FailsWithLastError("SetEvent") && SignalEvent(event); }

BOOL ResetEvent(HANDLE event) {
  if (FailsWithLastError("ResetEvent")) return FALSE;
  const Lock lock;
  const auto object = FindObject(event, Waitable::Kind::kEvent);
  // Nobody is woken, as clearing a signal cannot end a wait.
  if (object) object->signalled = false;
  return object != nullptr;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  return Wait("WaitForSingleObject", {&handle, 1}, false, timeout_ms);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_for_all, DWORD timeout_ms) {
  return Wait("WaitForMultipleObjects", {handles, count}, wait_for_all, timeout_ms);
}
