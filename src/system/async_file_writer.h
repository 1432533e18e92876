#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/condition_variable.h"
#include "system/critical_section.h"
#include "system/file.h"
#include "system/scoped_handle.h"

namespace vozerididozirar {

/// Writes a file on a thread of its own, so that audio threads never wait for the disk. Any thread may call.
class AsyncFileWriter {
 public:
  AsyncFileWriter() = default;
  ~AsyncFileWriter();

  /// Creates the file and starts the thread. While a file is open this is true and does nothing.
  bool Open(const char* utf8_path);
  bool IsOpen() const;

  /// These queue a copy of the block, or drop it when no file is open.
  void Write(const void* bytes, int32_t length);
  void WriteString(std::string block);

  /// Refuses new blocks, writes the queued ones and closes the file.
  void Stop();

 private:
  void WriteUntilStopped();
  bool TakeBlocks(std::vector<std::string>& blocks);

  // Serialises Open and Stop. Taken before queue_lock_.
  const std::unique_ptr<CriticalSectionWrapper> control_lock_ = CriticalSectionWrapper::NewCriticalSection();
  ScopedFile file_;  // The thread's own while it runs.
  ScopedHandle thread_;

  const std::unique_ptr<CriticalSectionWrapper> queue_lock_ = CriticalSectionWrapper::NewCriticalSection();
  const std::unique_ptr<ConditionVariableWrapper> wake_up_ = ConditionVariableWrapper::NewConditionVariable();
  bool running_ = false;
  std::vector<std::string> queue_;
};

}  // namespace vozerididozirar
