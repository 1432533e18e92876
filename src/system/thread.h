#pragma once

#include <cstdint>
#include <memory>

namespace vozerididozirar {

/// One pass of a thread's work. Called again and again until it returns false or the thread is stopped.
using ThreadRunFunction = bool (*)(void* argument);

enum ThreadPriority : int32_t {
  kThreadPriorityBelowNormal = 1,
  kThreadPriorityNormal = 2,
  kThreadPriorityAboveNormal = 3,
  kThreadPriorityHighest = 4,
  kThreadPriorityTimeCritical = 5,
};

/// A named worker thread. One owner starts and stops it, any number of times, and stops it before deleting it.
class ThreadWrapper {
 public:
  /// The thread is not started yet. A null `name` stands for "AudioThread".
  static std::unique_ptr<ThreadWrapper> NewThread(ThreadRunFunction run, void* argument, ThreadPriority priority,
                                                  const char* name);

  virtual ~ThreadWrapper() = default;
  /// False when the system refuses the thread or it is still running.
  /// The run function is called at least once per start.
  virtual bool StartThread(uint32_t& thread_id) = 0;
  /// Waits until the current call of the run function has returned, so the owner must first make it return.
  /// Never from the thread itself. Always true.
  virtual bool StopThread() = 0;

  bool StartThread() {
    uint32_t thread_id = 0;
    return StartThread(thread_id);
  }
};

/// Names the calling thread for an attached debugger.
void NameCurrentThread(const char* name);

void SleepMilliseconds(uint32_t time_ms);

}  // namespace vozerididozirar

namespace varadid {

/// Sleeps and returns true, so that a run function can pace itself with its last line.
bool SleepAndContinue(uint32_t time_ms);

}  // namespace varadid
