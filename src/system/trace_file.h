#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/critical_section.h"
#include "system/event.h"
#include "system/file_wrapper.h"
#include "system/log.h"
#include "system/thread.h"

namespace vozerididozirar {

/// Receives each trace line before the file does, on the trace's thread.
class TraceFileCallback {
 public:
  /// `length` counts the terminator. `line` is valid during the call only.
  virtual void Print(int32_t level, const char* line, int32_t length) = 0;

 protected:
  ~TraceFileCallback() = default;
};

/// Lays out trace lines in fixed columns. Any thread may call.
class TraceWindows {
 public:
  struct Line {
    TraceLevel level;
    uint16_t length;  ///< Counts the terminator, whose place the newline takes in a file.
    std::array<char, 1024> text;
  };

  Line Format(TraceLevel level, TraceModule module, int32_t id, const char* text);
  /// The line that heads a file. The time since the previous line counts from it.
  std::string DateLine();

 private:
  std::string TimeField(TraceLevel level);

  std::atomic<uint32_t> previous_tick_ms_ = 0;
  std::atomic<uint32_t> previous_api_tick_ms_ = 0;
};

/// Queues trace lines from any thread, and writes them to a file and a callback on a thread of its own.
/// Shared through Trace::Acquire.
class TraceImpl {
 public:
  TraceImpl();
  /// Writes what is still queued.
  ~TraceImpl();

  /// Never waits for the file: lines that find the queue full are dropped, with a warning in their place.
  void AddLine(TraceLevel level, TraceModule module, int32_t id, const char* text);

  /// Once this returns, the previous callback is not called again.
  int32_t SetCallback(TraceFileCallback* callback);
  /// A full file is continued under the next number if `numbered`, else overwritten. A null name only closes it.
  int32_t SetFile(const char* utf8_name, bool numbered);
  int32_t FileName(char name[Trace::kFileNameBytes]) const;

 private:
  using Line = TraceWindows::Line;

  static bool Run(void* self);

  void Enqueue(const Line& line);
  void WriteQueue();
  void WriteToFile(Line& line);
  void StartNextFile();
  int32_t OpenFile();
  void NoteOutputs();

  TraceWindows layout_;
  std::atomic<bool> has_output_ = false;
  std::atomic<bool> stopping_ = false;

  const std::unique_ptr<CriticalSectionWrapper> queue_lock_ = CriticalSectionWrapper::NewCriticalSection();
  std::vector<Line> queue_;
  std::vector<Line> writing_;  // The trace thread's own; swapped with queue_.

  const std::unique_ptr<CriticalSectionWrapper> output_lock_ = CriticalSectionWrapper::NewCriticalSection();
  TraceFileCallback* callback_ = nullptr;
  const std::unique_ptr<FileWrapper> file_ = FileWrapper::NewFileWrapper();
  std::string file_name_;     // Without the number.
  uint32_t file_number_ = 0;  // 0 when the file is not numbered.
  uint32_t rows_in_file_ = 0;

  const std::unique_ptr<EventWrapper> wake_up_ = EventWrapper::NewEvent();
  const std::unique_ptr<ThreadWrapper> thread_ = ThreadWrapper::NewThread(Run, this, kThreadPriorityHighest, "Trace");
};

}  // namespace vozerididozirar
