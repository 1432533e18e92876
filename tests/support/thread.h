#pragma once

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <utility>

namespace test {

/// Runs a function on a thread made by CreateThread, so that simulated time knows it. Joins when it goes out of scope.
class Thread {
 public:
  explicit Thread(std::function<void()> body)
      : body_(std::move(body)), handle_(CreateThread(nullptr, 0, Run, this, 0, nullptr)) {
    if (!handle_) std::abort();
  }
  ~Thread() {
    Join();
    CloseHandle(handle_);
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  /// False when the function is still running after the time.
  bool Join(DWORD timeout_ms = INFINITE) const { return WaitForSingleObject(handle_, timeout_ms) == WAIT_OBJECT_0; }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<Thread*>(self)->body_();
    return 0;
  }

  const std::function<void()> body_;
  const HANDLE handle_;
};

}  // namespace test
