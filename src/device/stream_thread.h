#pragma once

#include <windows.h>

#include <functional>

#include "system/scoped_handle.h"

namespace vozerididozirar {

/// A thread whose end can be awaited with a time limit. It is never forgotten while it runs: after a Join that timed
/// out it still exists, and the destructor waits for it. Used by one controlling thread.
class StreamThread {
 public:
  StreamThread() = default;
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;
  ~StreamThread() { Join(INFINITE); }

  /// False when the thread exists already, or the system refuses it.
  bool Start(std::function<DWORD()> body, int priority);
  /// True when there is no thread any more.
  bool Join(DWORD timeout_ms);
  bool exists() const { return handle_ != nullptr; }

 private:
  static DWORD WINAPI Enter(void* self);

  std::function<DWORD()> body_;
  ScopedHandle handle_;
};

}  // namespace vozerididozirar
