#pragma once

#include <windows.h>

#include "system/critical_section.h"

namespace vozerididozirar {

/// The system's critical section. Classes that include <windows.h> anyway may embed it by value.
class CriticalSectionWindows final : public CriticalSectionWrapper {
 public:
  CriticalSectionWindows() { InitializeCriticalSection(&section_); }
  ~CriticalSectionWindows() override { DeleteCriticalSection(&section_); }
  CriticalSectionWindows(const CriticalSectionWindows&) = delete;
  CriticalSectionWindows& operator=(const CriticalSectionWindows&) = delete;

  void Lock() override { EnterCriticalSection(&section_); }
  void Unlock() override { LeaveCriticalSection(&section_); }

  CRITICAL_SECTION* native() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

}  // namespace vozerididozirar
