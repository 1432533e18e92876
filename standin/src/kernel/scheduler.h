// Threads and waiting, for the kernel's own files. Everything here is used with the Lock held.
#pragma once

#include <semaphore.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "kernel/kernel.h"

namespace standin::kernel {

/// What a handle refers to. It outlives the handle while a thread waits for it.
struct Waitable {
  enum class Kind { kEvent, kTimer, kThread };

  Waitable(Kind its_kind, bool is_manual_reset) : kind(its_kind), manual_reset(is_manual_reset) {}
  virtual ~Waitable() { Cancel(timer); }

  const Kind kind;
  const bool manual_reset;
  bool signalled = false;
  TimerId timer = 0;
};

struct Thread : Waitable {
  explicit Thread(DWORD its_id) : Waitable(Kind::kThread, true), id(its_id) { sem_init(&turn, 0, 0); }
  ~Thread() override { sem_destroy(&turn); }

  const DWORD id;
  std::string name;
  int priority = THREAD_PRIORITY_NORMAL;
  std::deque<std::function<void()>> queued_calls;

  // The scheduler's own.
  bool takes_turns = false;
  sem_t turn;  // Posted once each time the thread may go on.
  const char* waiting_in = nullptr;
  const std::function<bool()>* wait_is_over = nullptr;
  TimerId time_out = 0;
  bool timed_out = false;
  int yields_in_a_row = 0;
};

HANDLE OpenHandle(std::shared_ptr<Waitable> object);
/// Null, with the last error set, unless `handle` is open and of that kind.
std::shared_ptr<Waitable> FindObject(HANDLE handle, std::optional<Waitable::Kind> kind = std::nullopt);

/// Needs no Lock.
DWORD NewThreadId();
Thread& CurrentThread();

/// The life of a thread made by CreateThread: its creator admits it, and it begins and ends its work.
void AdmitThread(const std::shared_ptr<Thread>& thread);
void BeginThread(Thread& thread);
void EndThread();

/// Blocks until `is_over` returns true (then true) or the time is up. `is_over` is asked at once and after each
/// WakeWaiters, on the waking thread, so it can claim what it waits for before anyone else does.
bool Await(const char* call, DWORD timeout_ms, const std::function<bool()>& is_over);
/// Ends the waits that are now over, the oldest first.
void WakeWaiters();
/// Lets the other ready threads run.
void YieldTurn();

/// A thread on which no caller's state depends. False when the system refuses it.
bool StartDetached(void* (*body)(void*), void* argument, size_t stack_bytes);

/// State that threads may still use while the process exits, and that is therefore never destroyed.
template <typename State>
State& Immortal() {
  static State* const state = new State;
  return *state;
}

}  // namespace standin::kernel
