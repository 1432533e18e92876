#include "system/thread.h"

#include <windows.h>

#include <array>
#include <bit>
#include <string>

#include "system/make_or_null.h"
#include "system/scoped_handle.h"

namespace vozerididozirar {
namespace {

constexpr DWORD kThreadNamingException = 0x406D1388;
constexpr SIZE_T kStackBytes = 1 << 20;

LONG CALLBACK ResumeAfterNaming(EXCEPTION_POINTERS* exception) {
  return exception->ExceptionRecord->ExceptionCode == kThreadNamingException ? EXCEPTION_CONTINUE_EXECUTION
                                                                             : EXCEPTION_CONTINUE_SEARCH;
}

int SystemPriority(ThreadPriority priority) {
  switch (priority) {
    case kThreadPriorityBelowNormal:
      return THREAD_PRIORITY_BELOW_NORMAL;
    case kThreadPriorityAboveNormal:
      return THREAD_PRIORITY_ABOVE_NORMAL;
    case kThreadPriorityHighest:
      return THREAD_PRIORITY_HIGHEST;
    case kThreadPriorityTimeCritical:
      return THREAD_PRIORITY_TIME_CRITICAL;
    default:
      return THREAD_PRIORITY_NORMAL;
  }
}

class ThreadWindows final : public ThreadWrapper {
 public:
  ThreadWindows(ThreadRunFunction run, void* argument, ThreadPriority priority, const char* name)
      : run_(run), argument_(argument), priority_(priority), name_(name ? name : "AudioThread") {}

  bool StartThread(uint32_t& thread_id) override {
    if (thread_ && WaitForSingleObject(thread_.get(), 0) != WAIT_OBJECT_0) return false;
    stop_ = false;
    DWORD id = 0;
    thread_.reset(CreateThread(nullptr, kStackBytes, Body, this, STACK_SIZE_PARAM_IS_A_RESERVATION, &id));
    if (!thread_) return false;
    thread_id = id;
    if (priority_ != kThreadPriorityNormal) SetThreadPriority(thread_.get(), SystemPriority(priority_));
    return true;
  }

  bool StopThread() override {
    if (!thread_) return true;
    QueueUserAPC(RequestStop, thread_.get(), reinterpret_cast<ULONG_PTR>(this));
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    return true;
  }

 private:
  static DWORD WINAPI Body(void* self) {
    static_cast<ThreadWindows*>(self)->RunUntilStopped();
    return 0;
  }

  static void CALLBACK RequestStop(ULONG_PTR self) { reinterpret_cast<ThreadWindows*>(self)->stop_ = true; }

  void RunUntilStopped() {
    if (!name_.empty()) NameCurrentThread(name_.c_str());
    while (run_(argument_)) {
      SleepEx(0, TRUE);  // A queued RequestStop runs here.
      if (stop_) return;
    }
  }

  const ThreadRunFunction run_;
  void* const argument_;
  bool stop_ = false;  // The thread's own while it runs.
  const ThreadPriority priority_;
  ScopedHandle thread_;
  const std::string name_;
};

}  // namespace

std::unique_ptr<ThreadWrapper> ThreadWrapper::NewThread(ThreadRunFunction run, void* argument, ThreadPriority priority,
                                                        const char* name) {
  return MakeOrNull<ThreadWindows>(run, argument, priority, name);
}

void NameCurrentThread(const char* name) {
  // The record that debuggers read from the exception's information: four words in a 32-bit process.
  struct {
    ULONG_PTR type = 0x1000;
    const char* name = nullptr;
    DWORD thread_id = 0xFFFFFFFF;  // The calling thread.
    DWORD flags = 0;
  } record;
  record.name = name;
  const auto words = std::bit_cast<std::array<ULONG_PTR, sizeof(record) / sizeof(ULONG_PTR)>>(record);

  void* const handler = AddVectoredExceptionHandler(TRUE, ResumeAfterNaming);
  if (!handler) return;
  RaiseException(kThreadNamingException, 0, static_cast<DWORD>(words.size()), words.data());
  RemoveVectoredExceptionHandler(handler);
}

void SleepMilliseconds(uint32_t time_ms) { Sleep(time_ms); }

}  // namespace vozerididozirar

namespace varadid {

bool SleepAndContinue(uint32_t time_ms) {
  vozerididozirar::SleepMilliseconds(time_ms);
  return true;
}

}  // namespace varadid
