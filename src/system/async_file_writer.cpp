/*
 * Queues blocks in memory and writes them to a file on a separate thread. Open creates the file
 * and the thread, the write calls append to queue_ under queue_lock_, and the thread takes and
 * writes blocks until Stop clears running_ and the queue has drained. Open and Stop go by file_,
 * the queueing calls by running_.
 */
#include "system/async_file_writer.h"

#include <windows.h>

#include "system/log.h"

namespace vozerididozirar {

AsyncFileWriter::~AsyncFileWriter() { Stop(); }

bool AsyncFileWriter::Open(const char* utf8_path) {
  if (!utf8_path) return false;
  const CriticalSectionGuard control_guard(*control_lock_);
  if (file_) return true;
  file_ = OpenUtf8File(utf8_path, "wb");
  if (!file_) {
    AudioLog("open file error, path: %s", utf8_path);
    return false;
  }

  struct Entry {
    static DWORD WINAPI Run(void* self) {
      static_cast<AsyncFileWriter*>(self)->WriteUntilStopped();
      return 0;
    }
  };
  // Held across CreateThread, so that the new thread waits in TakeBlocks until running_ is set;
  // otherwise it could find it false with an empty queue and end at once.
  const CriticalSectionGuard queue_guard(*queue_lock_);
  thread_.reset(CreateThread(nullptr, 0, Entry::Run, this, 0, nullptr));
  running_ = thread_ != nullptr;
  // Stop waits for a thread whenever file_ is set, so file_ must not outlive a failed start.
  if (!running_) file_.reset();
  return running_;
}

bool AsyncFileWriter::IsOpen() const {
  const CriticalSectionGuard guard(*queue_lock_);
  return running_;
}

void AsyncFileWriter::Write(const void* bytes, int32_t length) {
  if (bytes && length > 0 && IsOpen()) WriteString(std::string(static_cast<const char*>(bytes), length));
}

void AsyncFileWriter::WriteString(std::string block) {
  const CriticalSectionGuard guard(*queue_lock_);
  // Tested again under the lock, because Stop may have come after the IsOpen in Write.
  if (!running_) return;
  queue_.push_back(std::move(block));
  wake_up_->NotifyOne();
}

void AsyncFileWriter::Stop() {
  const CriticalSectionGuard control_guard(*control_lock_);
  if (!file_) return;
  {
    const CriticalSectionGuard queue_guard(*queue_lock_);
    running_ = false;
    wake_up_->NotifyOne();
  }
  AudioLog(" stop file logger");
  // queue_lock_ is free again here, since the thread needs it to take the last blocks. The file
  // may close only after the thread has ended.
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.reset();
  file_.reset();
}

void AsyncFileWriter::WriteUntilStopped() {
  for (std::vector<std::string> blocks; TakeBlocks(blocks); blocks.clear()) {
    for (const std::string& block : blocks) {
      if (std::fwrite(block.data(), block.size(), 1, file_.get()) == 1) {
        AudioLog(" write len : %d", static_cast<int>(block.size()));
      }
    }
  }
  AudioLog(" thread out");
}

// Waits for blocks. False once the writer is stopped and none are left.
bool AsyncFileWriter::TakeBlocks(std::vector<std::string>& blocks) {
  const CriticalSectionGuard guard(*queue_lock_);
  while (queue_.empty() && running_) wake_up_->Wait(*queue_lock_);
  // Hands over the whole queue at once, so the disk is written without the lock. `blocks` must
  // come in empty, or its old content would be queued again.
  blocks.swap(queue_);
  return !blocks.empty();
}

}  // namespace vozerididozirar
