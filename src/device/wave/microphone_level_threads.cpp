#include "device/wave/microphone_level_threads.h"

#include <array>

namespace vozerididozirar {
namespace {

constexpr DWORD kPollMs = 1000;

}  // namespace

bool MicrophoneLevelThreads::Start() {
  ResetEvent(shutdown_.get());
  if (!getter_.Start([this] { return GetterBody(); }, THREAD_PRIORITY_NORMAL)) {
    trace_.Error("  failed to create the volume getter thread");
  } else if (!setter_.Start([this] { return SetterBody(); }, THREAD_PRIORITY_NORMAL)) {
    trace_.Error("  failed to create the volume setter thread");
  }
  return setter_.exists();
}

bool MicrophoneLevelThreads::Stop(DWORD timeout_ms) {
  const auto join = [&](StreamThread& thread, const char* name) {
    if (!thread.exists()) return true;
    if (!thread.Join(timeout_ms)) {
      trace_.Error("  failed to close down volume %s thread", name);
      return false;
    }
    trace_.Info("  volume %s thread is now closed", name);
    return true;
  };
  SetEvent(shutdown_.get());
  return join(getter_, "getter") && join(setter_, "setter");
}

void MicrophoneLevelThreads::Request(uint32_t level) {
  if (level == 0 || !device_.IsAnalogAgcEnabled()) return;
  requested_level_ = level;
  SetEvent(requested_.get());
}

DWORD MicrophoneLevelThreads::GetterBody() {
  DWORD result = 0;
  while ((result = WaitForSingleObject(shutdown_.get(), kPollMs)) == WAIT_TIMEOUT) {
    uint32_t level = 0;
    if (!device_.IsAnalogAgcEnabled() || device_.MicrophoneVolume(&level) != 0) continue;
    const CriticalSectionGuard guard(*context_.lock);
    if (context_.buffer != nullptr) context_.buffer->SetCurrentMicLevel(level);
  }
  if (result == WAIT_OBJECT_0) return 0;
  trace_.Warning("  unknown wait termination on get volume thread");
  return 1;
}

DWORD MicrophoneLevelThreads::SetterBody() {
  const std::array<HANDLE, 2> handles = {shutdown_.get(), requested_.get()};
  DWORD result = 0;
  while ((result = WaitForMultipleObjects(handles.size(), handles.data(), FALSE, INFINITE)) == WAIT_OBJECT_0 + 1) {
    if (device_.SetMicrophoneVolume(requested_level_) == -1) {
      trace_.Warning("  the required modification of the microphone volume failed");
    }
  }
  if (result == WAIT_OBJECT_0) return 0;
  trace_.Warning("  unknown wait termination on set volume thread");
  return 1;
}

}  // namespace vozerididozirar
