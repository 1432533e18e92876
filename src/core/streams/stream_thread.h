#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "system/event.h"
#include "system/thread.h"

namespace varadid {

/// The time-critical thread of a packer or a player, with the event that it sleeps on. One owner starts and stops it.
class StreamThread {
 public:
  /// `run` is called once per Start(), and returns when it finds IsStopping().
  StreamThread(const char* name, std::function<void()> run);
  ~StreamThread() { Stop(); }

  bool Start();
  /// Returns when the thread has ended.
  void Stop();
  bool IsStopping() const { return stopping_; }

  /// Any thread may call. Ends the current Wait(), or else the next.
  void Wake() { wake_->Signal(); }
  void Wait(uint32_t timeout_ms) { wake_->WaitFor(timeout_ms); }

 private:
  static bool ThreadFunc(void* self);

  const std::function<void()> run_;
  const std::unique_ptr<vozerididozirar::EventWrapper> wake_ = vozerididozirar::EventWrapper::NewEvent();
  const std::unique_ptr<vozerididozirar::ThreadWrapper> thread_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace varadid
