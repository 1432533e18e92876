#include "device/stream_thread.h"

#include <utility>

namespace vozerididozirar {

bool StreamThread::Start(std::function<DWORD()> body, int priority) {
  if (exists()) return false;
  body_ = std::move(body);
  handle_.reset(CreateThread(nullptr, 0, &StreamThread::Enter, this, 0, nullptr));
  if (!exists()) return false;
  SetThreadPriority(handle_.get(), priority);
  return true;
}

bool StreamThread::Join(DWORD timeout_ms) {
  if (exists() && WaitForSingleObject(handle_.get(), timeout_ms) != WAIT_OBJECT_0) return false;
  handle_.reset();
  return true;
}

DWORD WINAPI StreamThread::Enter(void* self) { return static_cast<StreamThread*>(self)->body_(); }

}  // namespace vozerididozirar
