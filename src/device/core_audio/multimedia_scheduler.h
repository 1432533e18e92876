#pragma once

#include <windows.h>

#include <avrt.h>

#include "device/device_trace.h"

namespace vozerididozirar {

/// The multimedia class scheduler (MMCSS), loaded at run time because older systems lack it.
class MultimediaScheduler {
 public:
  /// What a thread traces about its registration.
  struct Texts {
    const char* boost_failed;
    const char* registered;
    const char* refused;
  };

  /// Runs the calling thread in the "Pro Audio" task, at critical priority, for a scope. Where that cannot be had the
  /// thread runs on without it.
  class [[nodiscard]] Registration {
   public:
    Registration(const MultimediaScheduler& scheduler, const Texts& texts);
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    const MultimediaScheduler& scheduler_;
    HANDLE task_ = nullptr;
  };

  explicit MultimediaScheduler(DeviceTrace trace);
  MultimediaScheduler(const MultimediaScheduler&) = delete;
  MultimediaScheduler& operator=(const MultimediaScheduler&) = delete;
  ~MultimediaScheduler();

 private:
  bool available() const { return revert_ != nullptr && register_ != nullptr && set_priority_ != nullptr; }

  const DeviceTrace trace_;
  const HMODULE library_;
  decltype(&AvRevertMmThreadCharacteristics) revert_ = nullptr;
  decltype(&AvSetMmThreadCharacteristicsA) register_ = nullptr;
  decltype(&AvSetMmThreadPriority) set_priority_ = nullptr;
};

}  // namespace vozerididozirar
