#pragma once

#include <cstdint>
#include <memory>

namespace vozerididozirar {

/// A periodic job. Both operations are called on the process thread, under its lock.
class Module {
 public:
  /// Milliseconds until Process should run; 0 means now.
  virtual int64_t TimeUntilNextProcess() = 0;
  virtual int32_t Process() = 0;
  virtual ~Module() = default;
};

/// One thread that runs each registered Module when it is due.
/// Any thread may call, but none that holds a lock which a module's Process takes.
class ProcessThread {
 public:
  static void NewProcessThread(std::unique_ptr<ProcessThread>& created);

  virtual ~ProcessThread() = default;
  /// -1 when it is already running or the thread cannot start.
  virtual int32_t StartProcessing() = 0;
  /// Waits for the thread to end; never from Process. The modules stay registered.
  virtual int32_t StopProcessing() = 0;
  /// Has the module asked again when it is due.
  virtual void WakeModule(Module* module) = 0;
  /// Does not take ownership. -1 when the module is already registered.
  virtual int32_t RegisterModule(Module* module) = 0;
  /// Once this returns the module is not called again. Not from the module's own Process.
  virtual int32_t DeRegisterModule(Module* module) = 0;
};

}  // namespace vozerididozirar
