#include "device/core_audio/multimedia_scheduler.h"

#include "device/core_audio/com.h"

namespace vozerididozirar {
namespace {

template <typename Function>
void LookUp(HMODULE library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

MultimediaScheduler::MultimediaScheduler(DeviceTrace trace) : trace_(trace), library_(LoadLibraryW(L"Avrt.dll")) {
  if (library_ == nullptr) return;
  trace_.Info("AudioDeviceWindowsCore::AudioDeviceWindowsCore() The Avrt DLL module is now loaded");
  LookUp(library_, "AvRevertMmThreadCharacteristics", revert_);
  LookUp(library_, "AvSetMmThreadCharacteristicsA", register_);
  LookUp(library_, "AvSetMmThreadPriority", set_priority_);
  if (!available()) return;
  trace_.Info("AudioDeviceWindowsCore::AudioDeviceWindowsCore() AvRevertMmThreadCharacteristics() is OK");
  trace_.Info("AudioDeviceWindowsCore::AudioDeviceWindowsCore() AvSetMmThreadCharacteristicsA() is OK");
  trace_.Info("AudioDeviceWindowsCore::AudioDeviceWindowsCore() AvSetMmThreadPriority() is OK");
}

MultimediaScheduler::~MultimediaScheduler() {
  if (library_ == nullptr) return;
  if (FreeLibrary(library_)) {
    trace_.Warning("AudioDeviceWindowsCore::~AudioDeviceWindowsCore() the Avrt DLL module is now unloaded");
  } else {
    trace_.Warning(
        "AudioDeviceWindowsCore::~AudioDeviceWindowsCore() failed to free the loaded Avrt DLL module correctly");
  }
}

MultimediaScheduler::Registration::Registration(const MultimediaScheduler& scheduler, const Texts& texts)
    : scheduler_(scheduler) {
  if (!scheduler.available()) return;
  DWORD task_index = 0;
  task_ = scheduler.register_("Pro Audio", &task_index);
  if (task_ == nullptr) {
    const DWORD error = GetLastError();
    scheduler.trace_.Warning(texts.refused, error);
    TraceHResult(scheduler.trace_, static_cast<HRESULT>(error));
    return;
  }
  if (!scheduler.set_priority_(task_, AVRT_PRIORITY_CRITICAL)) scheduler.trace_.Warning(texts.boost_failed);
  scheduler.trace_.Info(texts.registered, task_index);
}

MultimediaScheduler::Registration::~Registration() {
  if (task_ != nullptr) scheduler_.revert_(task_);
}

}  // namespace vozerididozirar
