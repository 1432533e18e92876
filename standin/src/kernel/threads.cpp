/*
 * Implements the Win32 calls for threads, queued calls and sleeping on top of the scheduler.
 * CreateThread passes a heap-allocated Launch to RunThread, which runs the start routine outside
 * the Lock and then signals whoever waits for the thread. QueueUserAPC fills a thread's
 * queued_calls, and an alertable SleepEx on that thread empties them. The Lock guards the thread
 * objects, while the callers' own functions run after it is released.
 */
#include <algorithm>

#include "kernel/sanitizer.h"
#include "kernel/scheduler.h"

using namespace standin::kernel;

namespace {

// Windows' own stack size, so that a frame too large for it fails here too. The sanitizers inflate frames.
#if defined(STANDIN_TSAN) || defined(__SANITIZE_ADDRESS__) || defined(__clang__)
constexpr size_t kLeastStackBytes = 8 << 20;
#else
constexpr size_t kLeastStackBytes = 1 << 20;
#endif

struct Launch {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

// Owns the Launch from its first statement, so the allocation is freed here however short the
// thread's life is.
void* RunThread(void* argument) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
  {
    const Lock lock;
    BeginThread(*launch->thread);
  }
  launch->start(launch->parameter);

  const Lock lock;
  Publish(launch->thread.get());
  launch->thread->signalled = true;
  WakeWaiters();
  EndThread();
  // Dropped by hand because the Lock is declared later and so would be released first, which would
  // let go of the thread object outside it.
  launch.reset();
  return nullptr;
}

Thread* FindThread(HANDLE handle) {
  // The pseudo handle is the same constant on every thread, so it is resolved to the caller before
  // any lookup.
  if (handle == GetCurrentThread()) return &CurrentThread();
  return static_cast<Thread*>(FindObject(handle, Waitable::Kind::kThread).get());
}

bool RunOneQueuedCall() {
  std::function<void()> call;
  {
    const Lock lock;
    auto& calls = CurrentThread().queued_calls;
    if (calls.empty()) return false;
    // Taken out of the queue under the Lock but called after it, so the call can itself queue
    // more.
    call = std::move(calls.front());
    calls.pop_front();
    Observe(&calls);
  }
  call();
  return true;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stack_bytes, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD thread_id) {
  if (FailsWithLastError("CreateThread")) return nullptr;
  if ((flags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) Misuse("CreateThread with flags that are not supported");
  const DWORD id = NewThreadId();
  if (thread_id) *thread_id = id;

  auto launch = std::make_unique<Launch>(Launch{std::make_shared<Thread>(id), start, parameter});
  // On failure the unique_ptr still owns the Launch and frees it. A stack_bytes of 0 gets the
  // least size.
  if (!StartDetached(RunThread, launch.get(), std::max(stack_bytes, kLeastStackBytes))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const Lock lock;
  const auto& thread = launch.release()->thread;  // The new thread's from here on, and it waits for the Lock.
  AdmitThread(thread);
  return OpenHandle(thread);
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(-2); }

BOOL SetThreadPriority(HANDLE handle, int priority) {
  if (FailsWithLastError("SetThreadPriority")) return FALSE;
  if (priority != THREAD_PRIORITY_TIME_CRITICAL &&
      (priority < THREAD_PRIORITY_LOWEST || priority > THREAD_PRIORITY_HIGHEST)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Lock lock;
  Thread* thread = FindThread(handle);
  if (thread) thread->priority = priority;
  return thread != nullptr;
}

int GetThreadPriority(HANDLE handle) {
  const Lock lock;
  const Thread* thread = FindThread(handle);
  return thread ? thread->priority : THREAD_PRIORITY_ERROR_RETURN;
}

DWORD QueueUserAPC(PAPCFUNC call, HANDLE handle, ULONG_PTR parameter) {
  if (FailsWithLastError("QueueUserAPC")) return 0;
  const Lock lock;
  Thread* thread = FindThread(handle);
  // A signalled thread has left its start routine and would never run the call.
  if (!thread || thread->signalled) return 0;
  Publish(&thread->queued_calls);
  thread->queued_calls.emplace_back([=] { call(parameter); });
  WakeWaiters();
  return 1;
}

void Sleep(DWORD time_ms) { SleepEx(time_ms, FALSE); }

DWORD SleepEx(DWORD time_ms, BOOL alertable) {
  {
    const Lock lock;
    if (time_ms == 0) YieldTurn();
    const auto& calls = CurrentThread().queued_calls;
    // Without alertable the condition is never true, so the whole time passes and queued calls
    // stay queued.
    if (!Await("Sleep", time_ms, [&] { return alertable && !calls.empty(); })) return 0;
  }
  while (RunOneQueuedCall()) {
  }
  return WAIT_IO_COMPLETION;
}
