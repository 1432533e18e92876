#pragma once

#include <cstdint>
#include <memory>

#include "system/critical_section.h"

namespace vozerididozirar {

/// A condition variable for locks made by NewCriticalSection. A waiter may wake without cause: wait in a loop.
class ConditionVariableWrapper {
 public:
  /// The system's own where it has them, else one built from events.
  static std::unique_ptr<ConditionVariableWrapper> NewConditionVariable();
  /// The form built from events, whatever the system has.
  static std::unique_ptr<ConditionVariableWrapper> NewFallback();

  virtual ~ConditionVariableWrapper() = default;
  /// Gives up `lock`, which the caller holds exactly once, while it waits. False on time-out.
  virtual bool WaitFor(CriticalSectionWrapper& lock, uint32_t timeout_ms) = 0;
  virtual void Wait(CriticalSectionWrapper& lock);
  virtual void NotifyOne() = 0;
  virtual void NotifyAll() = 0;
};

}  // namespace vozerididozirar
