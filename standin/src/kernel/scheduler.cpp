/*
 * Runs the clock, the timers and all blocking of threads under a single mutex. A thread that must
 * wait leaves its predicate in the scheduler and sleeps on its own semaphore until WakeWaiters or
 * its time-out ends the wait. In real time threads run in parallel and a detached thread fires the
 * timers. In simulated time the threads that take turns run one at a time, and when none is ready
 * the clock jumps to the next deadline. Apart from Lock itself, the functions that take a Lock of
 * their own and those that give out ids, callers must hold the Lock.
 */
#include "kernel/scheduler.h"

#include <pthread.h>
#include <standin/kernel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel/sanitizer.h"

namespace standin::kernel {
namespace {

// The system has been up for a while when the process starts.
constexpr int64_t kUptimeAtStartNs = 995 * kNsPerSecond;
// A thread that only ever yields is polling. Past this count its yields take time, or the clock would stand still.
constexpr int kFreeYields = 100;
// So many timer calls that wake nobody, with no time-out pending, are a deadlock too.
constexpr int kMostIdleTimerCalls = 100'000;

constinit std::mutex the_mutex;
// Counts nested Locks, of which only the outermost touches the mutex. Parking releases the mutex
// but leaves the count alone, since the thread has the mutex back before it goes on.
constinit thread_local int lock_depth = 0;
constinit thread_local DWORD current_id = 0;
constinit thread_local Thread* current_thread = nullptr;

int64_t HostNs() { return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Leaves the lock until it is the turn of `self`. `next`, if any, is woken only then, or it would at once block again.
void SwitchThreads(Thread& self, Thread* next) {
  // A thread that parks may be the next to run, for instance when its own time-out fires in
  // NextTurn. It then simply goes on, with no post and no wait.
  if (next == &self) return;
  the_mutex.unlock();
  if (next) sem_post(&next->turn);
  // sem_wait also returns when a signal interrupts it, hence the loop. A post made before the wait
  // is remembered, so no wake is lost.
  while (sem_wait(&self.turn) != 0) {
  }
  the_mutex.lock();
}

// Timers are sorted by deadline and then by id, so those due together fire in the order they were
// added. `deadlines_` gives the other half of the key when only the id is known.
class TimerQueue {
 public:
  bool empty() const { return timers_.empty(); }
  // Like FireNext, needs a queue that is not empty.
  int64_t NextDeadlineNs() const { return timers_.begin()->first.first; }

  TimerId Add(int64_t deadline_ns, std::function<void()> callback, int64_t period_ns) {
    // Ids start at 1, which leaves 0 free to mean "no timer".
    Insert(++last_id_, deadline_ns, {std::make_shared<std::function<void()>>(std::move(callback)), period_ns});
    return last_id_;
  }

  // Ignores an id that is 0, already fired or already removed, so callers need not keep track.
  void Remove(TimerId id) {
    const auto entry = deadlines_.extract(id);
    if (entry) timers_.extract({entry.mapped(), id});
  }

  void FireNext() {
    // A copy, because Remove destroys the entry.
    const auto [key, timer] = *timers_.begin();
    Remove(key.second);
    // Queued again before the callback runs, so that the callback can cancel its own repetition.
    // The next deadline counts from the last one and not from now: due at 100 with period 30, it
    // is next due at 130 even if it fired at 110.
    if (timer.period_ns > 0) Insert(key.second, key.first + timer.period_ns, timer);
    const Lock held_twice;  // Whatever the callback signals must not order the thread that happens to run it.
    (*timer.callback)();
  }

  void Postpone(int64_t time_ns) {
    for (const auto& [key, timer] : std::exchange(timers_, {})) Insert(key.second, key.first + time_ns, timer);
  }

 private:
  struct Timer {
    std::shared_ptr<std::function<void()>> callback;  // Shared, so that it survives cancelling itself.
    int64_t period_ns;
  };

  void Insert(TimerId id, int64_t deadline_ns, Timer timer) {
    timers_.emplace(std::pair(deadline_ns, id), std::move(timer));
    deadlines_[id] = deadline_ns;
  }

  std::map<std::pair<int64_t, TimerId>, Timer> timers_;
  std::unordered_map<TimerId, int64_t> deadlines_;
  TimerId last_id_ = 0;
};

// `running_` counts the turn-taking threads that may run, and in simulated time NextTurn hands out
// a turn only when it is 0. A thread that waits is in `blocked_`, and one whose wait is over but
// whose turn has not come is in `ready_`.
class Scheduler {
 public:
  int64_t NowNs() const { return simulated_ ? simulated_ns_ : HostNs() + real_offset_ns_; }
  const std::vector<std::shared_ptr<Thread>>& threads() const { return threads_; }

  TimerId Schedule(int64_t deadline_ns, std::function<void()> callback, int64_t period_ns) {
    const TimerId id = timers_.Add(deadline_ns, std::move(callback), period_ns);
    // Only a new earliest deadline needs an alert; for a later one the timer thread wakes in time
    // anyway.
    if (!simulated_ && timers_.NextDeadlineNs() == deadline_ns) AlertTimerThread();
    return id;
  }

  void Cancel(TimerId id) { timers_.Remove(id); }

  // For a thread that CreateThread did not make. It is already running and takes no turns unless
  // it begins a simulation.
  Thread& Adopt() {
    Thread& thread = *threads_.emplace_back(std::make_shared<Thread>(GetCurrentThreadId()));
    ready_.reserve(threads_.size());
    return thread;
  }

  void Admit(const std::shared_ptr<Thread>& thread) {
    threads_.push_back(thread);
    ready_.reserve(threads_.size());
    thread->takes_turns = true;
    MakeReady(*thread);
  }

  void Retire(Thread& thread) {
    --running_;
    // May drop the last reference, so `thread` must not be used after this.
    std::erase_if(threads_, [&](const auto& other) { return other.get() == &thread; });
    if (Thread* next = NextTurn()) sem_post(&next->turn);
  }

  bool Await(const char* call, DWORD timeout_ms, const std::function<bool()>& is_over) {
    Thread& thread = CurrentThread();
    thread.waiting_in = call;
    // Points at the caller's function object, which lives on because the caller does not return
    // before the wait ends.
    thread.wait_is_over = &is_over;
    thread.timed_out = false;
    thread.yields_in_a_row = 0;
    if (timeout_ms != INFINITE) {
      const auto time_out = [this, &thread] {
        thread.timed_out = true;
        EndWait(thread);
      };
      thread.time_out = Schedule(NowNs() + timeout_ms * kNsPerMs, time_out, 0);
    }
    blocked_.push_back(&thread);
    Park(thread);
    return !thread.timed_out;
  }

  void WakeWaiters() {
    // EndWait erases the entry and the next one moves into its place, so the index advances only
    // past waits that go on. With A, B, C and A over, B is then at index 0.
    for (size_t i = 0; i < blocked_.size();) {
      if ((*blocked_[i]->wait_is_over)()) {
        EndWait(*blocked_[i]);
      } else {
        ++i;
      }
    }
  }

  void YieldTurn() {
    Thread& thread = CurrentThread();
    if (!simulated_ || !thread.takes_turns) {
      the_mutex.unlock();
      std::this_thread::yield();
      the_mutex.lock();
    } else if (++thread.yields_in_a_row > kFreeYields) {
      // Nothing but the time-out ends this wait, so the clock can move on once no other thread is
      // ready.
      Await("Sleep", 1, [] { return false; });
      // Await reset the count. Putting it back makes the very next yield take time too, rather
      // than the one after another 100.
      thread.yields_in_a_row = kFreeYields;
    } else {
      ready_.push_back(&thread);
      Park(thread);
    }
  }

  void BeginSimulation(int64_t start_ns) {
    if (simulated_) Misuse("time is already simulated");
    // Keeps the time each timer has left: if the clock jumps from 5,000 to 10,000 ms, one due at
    // 5,200 becomes due at 10,200. It must precede the switch, as NowNs still has to give real
    // time.
    timers_.Postpone(start_ns - NowNs());
    simulated_ = true;
    simulated_ns_ = start_ns;
    // The owner counts as running from here on, unless it took turns already; `owner_joined_` lets
    // EndSimulation undo just that.
    owner_joined_ = !std::exchange(CurrentThread().takes_turns, true);
    running_ += owner_joined_;
  }

  void EndSimulation() {
    simulated_ = false;
    // Lets the real clock continue from the simulated time instead of jumping back.
    real_offset_ns_ = simulated_ns_ - HostNs();
    CurrentThread().takes_turns = !owner_joined_;
    running_ -= owner_joined_;
    // Nobody hands out turns any more, so every thread that was queued for one is released now.
    for (Thread* thread : ready_) Resume(*thread);
    ready_.clear();
    if (!timers_.empty()) AlertTimerThread();
  }

 private:
  void EndWait(Thread& thread) {
    std::erase(blocked_, &thread);
    // Cancels the time-out of a wait that ended otherwise. When the time-out itself calls this,
    // its timer has already left the queue and Remove finds nothing.
    timers_.Remove(std::exchange(thread.time_out, 0));
    MakeReady(thread);
  }

  void MakeReady(Thread& thread) {
    if (simulated_ && thread.takes_turns) {
      ready_.push_back(&thread);
    } else {
      Resume(thread);
    }
  }

  void Resume(Thread& thread) {
    // Counted when the semaphore is posted and not when the thread wakes, or a second thread could
    // be given a turn in between.
    running_ += thread.takes_turns;
    sem_post(&thread.turn);
  }

  void Park(Thread& thread) {
    running_ -= thread.takes_turns;
    SwitchThreads(thread, NextTurn());
  }

  // The thread to run now, if nobody does. Timers fire one at a time: what one wakes has run before the next fires.
  Thread* NextTurn() {
    if (!simulated_ || running_ > 0) return nullptr;
    for (int idle_calls = 0; ready_.empty(); ++idle_calls) {
      // A periodic timer keeps the queue from ever becoming empty, so the loop needs a limit. A
      // pending time-out lifts it, because that will wake a thread in the end.
      if (timers_.empty() || (idle_calls == kMostIdleTimerCalls && !AnyTimeOutPending())) ReportDeadlock();
      // An overdue deadline must not turn the clock back.
      simulated_ns_ = std::max(simulated_ns_, timers_.NextDeadlineNs());
      timers_.FireNext();
    }
    Thread* const next = ready_.front();
    ready_.erase(ready_.begin());
    ++running_;
    return next;
  }

  bool AnyTimeOutPending() const {
    return std::ranges::any_of(blocked_, [](const Thread* thread) { return thread->time_out != 0; });
  }

  [[noreturn]] void ReportDeadlock() const {
    std::string report = "deadlock: every thread is blocked and nothing will wake one";
    for (const Thread* thread : blocked_) {
      report += "\n  thread " + std::to_string(thread->id) + " \"" + thread->name + "\" in " + thread->waiting_in;
    }
    Misuse(report);
  }

  void AlertTimerThread() {
    timers_changed_.notify_one();
    // Started when first needed, and only once.
    if (std::exchange(has_timer_thread_, true)) return;
    const auto body = [](void* self) -> void* { static_cast<Scheduler*>(self)->FireTimersInRealTime(); };
    if (!StartDetached(body, this, 0)) Misuse("cannot start the timer thread");
  }

  [[noreturn]] void FireTimersInRealTime() {
    const Lock lock;
    for (;;) {
      if (simulated_ || timers_.empty()) {
        // Releases the mutex while it waits. During a simulation NextTurn fires the timers and
        // this thread stays out of it.
        timers_changed_.wait(the_mutex);
      } else if (const int64_t left_ns = timers_.NextDeadlineNs() - NowNs(); left_ns > 0) {
        // Can end early when an earlier timer is added or the simulation begins, so the loop looks
        // at everything afresh.
        timers_changed_.wait_for(the_mutex, std::chrono::nanoseconds(left_ns));
      } else {
        timers_.FireNext();
      }
    }
  }

  bool simulated_ = false;
  int64_t simulated_ns_ = 0;
  int64_t real_offset_ns_ = kUptimeAtStartNs - HostNs();
  bool owner_joined_ = false;  // Whether the simulation's owner takes turns only while it lasts.

  TimerQueue timers_;
  std::condition_variable_any timers_changed_;
  bool has_timer_thread_ = false;

  std::vector<std::shared_ptr<Thread>> threads_;
  std::vector<Thread*> blocked_;
  // In the order they became ready. A thread is in it at most once, and its room is made with the thread, so that
  // waking one allocates nothing, as on the system itself: what a device's callback allocates is then its own.
  std::vector<Thread*> ready_;
  int running_ = 0;  // Of the threads that take turns.
};

Scheduler& TheScheduler() { return Immortal<Scheduler>(); }

}  // namespace

Lock::Lock() {
  // Precedes the locking, so that ThreadSanitizer does not take this mutex for synchronisation
  // between the program's own threads.
  BeginUnseen();
  if (lock_depth++ == 0) the_mutex.lock();
}

Lock::~Lock() {
  if (--lock_depth == 0) the_mutex.unlock();
  EndUnseen();
}

int64_t NowNs() {
  const Lock lock;
  return TheScheduler().NowNs();
}

TimerId Schedule(int64_t deadline_ns, std::function<void()> callback, int64_t period_ns) {
  const Lock lock;
  return TheScheduler().Schedule(deadline_ns, std::move(callback), period_ns);
}

void Cancel(TimerId timer) {
  const Lock lock;
  TheScheduler().Cancel(timer);
}

void Misuse(std::string_view what) {
  std::fprintf(stderr, "Windows stand-in: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

DWORD NewThreadId() {
  // Ids run 4, 8, 12 and so on. 0 is never the first, and means "no id yet" here and "no owner" in
  // a critical section.
  static constinit std::atomic<DWORD> last_id = 0;
  return last_id.fetch_add(4, std::memory_order_relaxed) + 4;
}

Thread& CurrentThread() {
  if (!current_thread) current_thread = &TheScheduler().Adopt();
  return *current_thread;
}

void AdmitThread(const std::shared_ptr<Thread>& thread) { TheScheduler().Admit(thread); }

void BeginThread(Thread& thread) {
  current_id = thread.id;
  current_thread = &thread;
  // Waits for the post that comes from AdmitThread, whichever of the two threads gets there first.
  SwitchThreads(thread, nullptr);
}

void EndThread() { TheScheduler().Retire(*std::exchange(current_thread, nullptr)); }

bool Await(const char* call, DWORD timeout_ms, const std::function<bool()>& is_over) {
  // With a time-out of 0 this only polls. A predicate that returned true may have claimed
  // something, so it is not asked again.
  return is_over() || (timeout_ms != 0 && TheScheduler().Await(call, timeout_ms, is_over));
}

void WakeWaiters() { TheScheduler().WakeWaiters(); }

void YieldTurn() { TheScheduler().YieldTurn(); }

bool StartDetached(void* (*body)(void*), void* argument, size_t stack_bytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stack_bytes != 0) pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, body, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace standin::kernel

namespace standin {

using kernel::kNsPerMs;

SimulatedTime::SimulatedTime(std::optional<uint32_t> start_tick_ms) {
  constexpr int64_t kRoundMs = 10'000;
  const kernel::Lock lock;
  const int64_t next_ms = kernel::NowNs() / kNsPerMs + 1;
  // The unsigned subtraction wraps, so the start is never before next_ms and its low 32 bits are
  // the wanted tick: from 1,000,000 to tick 500,000 it skips 4,294,467,296 ms. Without a tick it
  // goes to the next multiple of 10,000: 995,001 skips 4,999 to 1,000,000.
  const int64_t skip_ms =
      start_tick_ms ? *start_tick_ms - static_cast<uint32_t>(next_ms) : kRoundMs - next_ms % kRoundMs;
  start_ns_ = (next_ms + skip_ms) * kNsPerMs;
  kernel::TheScheduler().BeginSimulation(start_ns_);
}

SimulatedTime::~SimulatedTime() {
  const kernel::Lock lock;
  kernel::TheScheduler().EndSimulation();
}

int64_t SimulatedTime::ElapsedMs() const { return (kernel::NowNs() - start_ns_) / kNsPerMs; }

std::multimap<std::string, int> NamedThreads() {
  const kernel::Lock lock;
  std::multimap<std::string, int> priorities;
  for (const auto& thread : kernel::TheScheduler().threads()) {
    if (!thread->name.empty()) priorities.emplace(thread->name, thread->priority);
  }
  return priorities;
}

}  // namespace standin

DWORD GetCurrentThreadId() {
  using standin::kernel::current_id;
  // Needs no Lock, since the id is the thread's own and NewThreadId is atomic. A thread started
  // through BeginThread already has the id its creator knows.
  if (current_id == 0) current_id = standin::kernel::NewThreadId();
  return current_id;
}
