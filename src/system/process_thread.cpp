#include "system/process_thread.h"

#include <algorithm>
#include <list>

#include "system/clock.h"
#include "system/critical_section_windows.h"
#include "system/event.h"
#include "system/log.h"
#include "system/make_or_null.h"
#include "system/thread.h"

namespace vozerididozirar {
namespace {

class ProcessThreadImpl final : public ProcessThread {
 public:
  ~ProcessThreadImpl() override { StopProcessing(); }

  int32_t StartProcessing() override {
    const CriticalSectionGuard guard(control_lock_);
    if (thread_) return -1;
    thread_ = ThreadWrapper::NewThread(Run, this, kThreadPriorityNormal, "ProcessThread");
    if (thread_ && !thread_->StartThread()) thread_.reset();
    return thread_ ? 0 : -1;
  }

  int32_t StopProcessing() override {
    const CriticalSectionGuard guard(control_lock_);
    if (!thread_) return 0;
    SetStopping(true);
    wake_up_->Signal();
    thread_->StopThread();
    thread_.reset();
    SetStopping(false);
    return 0;
  }

  void WakeModule(Module* module) override {
    {
      const CriticalSectionGuard guard(lock_);
      const auto entry = std::ranges::find(modules_, module, &Entry::module);
      if (entry != modules_.end()) entry->next_call_ms = kAskAgain;
    }
    wake_up_->Signal();
  }

  int32_t RegisterModule(Module* module) override {
    {
      const CriticalSectionGuard guard(lock_);
      if (!module || std::ranges::find(modules_, module, &Entry::module) != modules_.end()) return -1;
      modules_.push_back({module, kAskAgain});
    }
    wake_up_->Signal();
    return 0;
  }

  int32_t DeRegisterModule(Module* module) override {
    const CriticalSectionGuard guard(lock_);
    modules_.remove_if([module](const Entry& entry) { return entry.module == module; });
    return 0;
  }

 private:
  static constexpr int64_t kAskAgain = 0;
  static constexpr int64_t kLongestWaitMs = 60'000;

  struct Entry {
    Module* module;
    int64_t next_call_ms;
  };

  static bool Run(void* self) { return static_cast<ProcessThreadImpl*>(self)->ProcessPass(); }

  static int64_t NextCallTime(Module& module, int64_t now_ms) {
    const int64_t time_ms = module.TimeUntilNextProcess();
    if (time_ms < 0) RAVO_LOG(Error) << "TimeUntilNextProcess returned an invalid value " << time_ms;
    return now_ms + std::clamp<int64_t>(time_ms, 0, INT64_MAX - now_ms);
  }

  bool ProcessPass() {
    const int64_t now_ms = TickTime::Milliseconds();
    int64_t earliest_ms = now_ms + kLongestWaitMs;
    {
      const CriticalSectionGuard guard(lock_);
      if (stopping_) return false;
      for (auto& [module, next_call_ms] : modules_) {
        if (next_call_ms == kAskAgain) next_call_ms = NextCallTime(*module, now_ms);
        if (next_call_ms <= now_ms) {
          module->Process();
          next_call_ms = NextCallTime(*module, TickTime::Milliseconds());
        }
        earliest_ms = std::min(earliest_ms, next_call_ms);
      }
    }
    const int64_t wait_ms = earliest_ms - TickTime::Milliseconds();
    if (wait_ms > 0) wake_up_->WaitFor(static_cast<uint32_t>(wait_ms));
    return true;
  }

  void SetStopping(bool stopping) {
    const CriticalSectionGuard guard(lock_);
    stopping_ = stopping;
  }

  CriticalSectionWindows control_lock_;  // Guards thread_. Taken before lock_.
  std::unique_ptr<ThreadWrapper> thread_;

  CriticalSectionWindows lock_;
  const std::unique_ptr<EventWrapper> wake_up_ = EventWrapper::NewEvent();
  std::list<Entry> modules_;  // A list, because a module's Process may add and remove others.
  bool stopping_ = false;
};

}  // namespace

void ProcessThread::NewProcessThread(std::unique_ptr<ProcessThread>& created) {
  created = MakeOrNull<ProcessThreadImpl>();
}

}  // namespace vozerididozirar
