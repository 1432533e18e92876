#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "processing/audio_processing.h"
#include "system/thread.h"

namespace varadid {

/// Owns the core's processing module, and lets a diagnostic tool put another in its place while the engine runs.
/// Any thread may call through it, as through a pointer; that takes no lock.
class ProcessingSlot {
 public:
  using Module = vozerididozirar::AudioProcessing;

  /// Keeps the module in use until the end of the expression that calls it.
  class Call {
   public:
    explicit Call(const ProcessingSlot& slot) : slot_(slot) { ++slot_.running_calls_; }
    ~Call() { --slot_.running_calls_; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Module* operator->() const { return slot_.current_; }

   private:
    const ProcessingSlot& slot_;
  };

  /// `module` is null when it could not be made.
  explicit ProcessingSlot(std::unique_ptr<Module> module) : own_(std::move(module)), current_(own_.get()) {}

  explicit operator bool() const { return own_ != nullptr; }
  Call operator->() const { return Call(*this); }

  Module* Current() const { return current_; }

  /// Sends all calls to `module`, which is not owned and not null. On return none is running in the one before.
  void Use(Module* module) {
    current_ = module;
    while (running_calls_ > 0) vozerididozirar::SleepMilliseconds(1);
  }

 private:
  const std::unique_ptr<Module> own_;
  std::atomic<Module*> current_;
  mutable std::atomic<int> running_calls_ = 0;
};

}  // namespace varadid
