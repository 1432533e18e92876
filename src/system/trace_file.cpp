#include "system/trace_file.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "system/critical_section_windows.h"

namespace vozerididozirar {
namespace {

constexpr size_t kQueueLines = 8000;
constexpr uint32_t kMostRowsInFile = 100'000;
constexpr uint32_t kFlushIntervalMs = 1000;

CriticalSectionWindows instance_lock;
// Not a smart pointer: a trace that is never released must not wait for its thread while the library unloads.
TraceImpl* instance = nullptr;
int32_t users = 0;

template <typename Operation>
int32_t WithInstance(Operation operation) {
  TraceImpl* const trace = Trace::InstanceFor(kTraceAll);
  if (!trace) return -1;
  const int32_t result = operation(*trace);
  Trace::Release();
  return result;
}

// Puts "_<number>" before the extension. A dot in a folder's name, or at the start of the file's, does not begin one.
std::string NumberedName(std::string name, uint32_t number) {
  const size_t file_start = name.find_last_of("/\\") + 1;  // 0 when there is no folder.
  const size_t dot = name.rfind('.');
  return name.insert(dot != std::string::npos && dot > file_start ? dot : name.size(), '_' + std::to_string(number));
}

}  // namespace

TraceImpl* Trace::Acquire() {
  const CriticalSectionGuard guard(instance_lock);
  if (users++ == 0) instance = new TraceImpl;
  return instance;
}

void Trace::Release() {
  std::unique_ptr<TraceImpl> unused;  // Goes after the lock is left: its thread may be calling in here.
  const CriticalSectionGuard guard(instance_lock);
  if (instance && --users == 0) unused.reset(std::exchange(instance, nullptr));
}

TraceImpl* Trace::InstanceFor(TraceLevel level) {
  if (!LevelEnabled(level)) return nullptr;
  const CriticalSectionGuard guard(instance_lock);
  if (instance) ++users;
  return instance;
}

int32_t Trace::SetCallback(TraceFileCallback* callback) {
  return WithInstance([=](TraceImpl& trace) { return trace.SetCallback(callback); });
}

int32_t Trace::SetFile(const char* utf8_name, bool numbered) {
  return WithInstance([=](TraceImpl& trace) { return trace.SetFile(utf8_name, numbered); });
}

int32_t Trace::FileName(char name[kFileNameBytes]) {
  return WithInstance([=](const TraceImpl& trace) { return trace.FileName(name); });
}

TraceImpl::TraceImpl() {
  queue_.reserve(kQueueLines);
  writing_.reserve(kQueueLines);
  thread_->StartThread();
}

TraceImpl::~TraceImpl() {
  stopping_ = true;
  wake_up_->Signal();
  thread_->StopThread();
  WriteQueue();
}

void TraceImpl::AddLine(TraceLevel level, TraceModule module, int32_t id, const char* text) {
  if (!Trace::LevelEnabled(level)) return;
  Enqueue(layout_.Format(level, module, id, text));
  wake_up_->Signal();
}

int32_t TraceImpl::SetCallback(TraceFileCallback* callback) {
  const CriticalSectionGuard guard(*output_lock_);
  callback_ = callback;
  NoteOutputs();
  return 0;
}

int32_t TraceImpl::SetFile(const char* utf8_name, bool numbered) {
  const CriticalSectionGuard guard(*output_lock_);
  file_->Close();
  NoteOutputs();
  rows_in_file_ = 0;
  if (!utf8_name) return 0;
  file_name_ = utf8_name;
  file_number_ = numbered ? 1 : 0;
  return OpenFile();
}

int32_t TraceImpl::FileName(char name[Trace::kFileNameBytes]) const {
  const CriticalSectionGuard guard(*output_lock_);
  return file_->GetFileName(name, Trace::kFileNameBytes);
}

bool TraceImpl::Run(void* self) {
  auto& trace = *static_cast<TraceImpl*>(self);
  if (trace.wake_up_->WaitFor(kFlushIntervalMs) == kEventSignaled) {
    trace.WriteQueue();
  } else {
    const CriticalSectionGuard guard(*trace.output_lock_);
    trace.file_->Flush();
  }
  return !trace.stopping_;
}

void TraceImpl::Enqueue(const Line& line) {
  // This text brings its own newline, in the place of the terminator.
  constexpr std::string_view kWarning = "WARNING MISSING TRACE MESSAGES\n";

  const CriticalSectionGuard guard(*queue_lock_);
  if (queue_.size() == kQueueLines) {
    if (has_output_) return;
    queue_.erase(queue_.begin(), queue_.end() - kQueueLines / 4);  // Whoever listens later wants the newest.
  }
  queue_.push_back(line);
  if (queue_.size() == kQueueLines - 1) {
    Line& warning = queue_.emplace_back();
    warning.level = kTraceWarning;
    warning.length = static_cast<uint16_t>(kWarning.copy(warning.text.data(), kWarning.size()));
  }
}

void TraceImpl::WriteQueue() {
  if (!has_output_) return;
  {
    const CriticalSectionGuard guard(*queue_lock_);
    writing_.swap(queue_);
  }
  const CriticalSectionGuard guard(*output_lock_);
  for (Line& line : writing_) {
    if (callback_) callback_->Print(line.level, line.text.data(), line.length);
    if (file_->IsOpen()) WriteToFile(line);
  }
  writing_.clear();
  NoteOutputs();  // A failed write closes the file.
}

void TraceImpl::WriteToFile(Line& line) {
  if (rows_in_file_ > kMostRowsInFile) StartNextFile();
  if (rows_in_file_ == 0) {
    file_->WriteFormatted("%s\n", layout_.DateLine().c_str());
    ++rows_in_file_;
  }
  line.text[line.length - 1] = '\n';
  file_->Write(line.text.data(), line.length);
  ++rows_in_file_;
}

void TraceImpl::StartNextFile() {
  rows_in_file_ = 0;
  if (file_number_ == 0) {
    file_->Rewind();
    return;
  }
  file_->Close();
  ++file_number_;
  OpenFile();
}

int32_t TraceImpl::OpenFile() {
  const std::string name = file_number_ == 0 ? file_name_ : NumberedName(file_name_, file_number_);
  const int32_t result = file_->OpenPath(name.c_str(), false, false, true);
  NoteOutputs();
  return result;
}

void TraceImpl::NoteOutputs() { has_output_ = callback_ || file_->IsOpen(); }

}  // namespace vozerididozirar
