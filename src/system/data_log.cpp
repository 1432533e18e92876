#include "system/data_log.h"

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "system/critical_section_windows.h"
#include "system/event.h"
#include "system/file_wrapper.h"
#include "system/rw_lock.h"
#include "system/thread.h"

namespace vozerididozirar {
namespace {

using DataLogRow = std::map<std::string, std::unique_ptr<DataLogValue>>;

// Filled by any thread, flushed by one at a time.
class DataLogTable {
 public:
  int32_t Create(const std::string& file_name) { return file_->OpenPath(file_name.c_str(), false, false, true); }

  int32_t AddColumn(const std::string& column, int32_t value_count) {
    const CriticalSectionGuard guard(lock_);
    if (!header_pending_) return -1;
    value_counts_[column] = value_count;
    return 0;
  }

  int32_t AddCell(const std::string& column, std::unique_ptr<DataLogValue>& value) {
    const CriticalSectionGuard guard(lock_);
    if (!value || !value_counts_.contains(column)) return -1;
    return current_row_.try_emplace(column, std::move(value)).second ? 0 : -1;
  }

  void EndRow() {
    const CriticalSectionGuard guard(lock_);
    ended_rows_.push_back(std::exchange(current_row_, {}));
  }

  void Flush() {
    bool with_header = false;
    std::vector<DataLogRow> rows;
    {
      const CriticalSectionGuard guard(lock_);
      with_header = std::exchange(header_pending_, false);
      rows.swap(ended_rows_);
    }
    // The columns can no longer change, so producers need not wait for the disk.
    if (value_counts_.empty()) return;
    if (with_header) WriteHeader();
    for (const DataLogRow& row : rows) WriteRow(row);
  }

 private:
  void WriteHeader() {
    for (const auto& [name, count] : value_counts_) {
      if (count < 2) {
        file_->WriteFormatted("%s,", name.c_str());
      } else {
        file_->WriteFormatted("%s[%u],", name.c_str(), static_cast<uint32_t>(count));
        for (int32_t i = 1; i < count; ++i) file_->WriteFormatted(",");
      }
    }
    file_->WriteFormatted("\n");
  }

  void WriteRow(const DataLogRow& row) {
    std::string line;
    for (const auto& [name, count] : value_counts_) {
      if (const auto cell = row.find(name); cell != row.end()) {
        cell->second->AppendText(line);
      } else {
        line += "NaN,";
      }
    }
    file_->WriteFormatted("%s\n", line.c_str());
  }

  const std::unique_ptr<FileWrapper> file_ = FileWrapper::NewFileWrapper();

  CriticalSectionWindows lock_;
  std::map<std::string, int32_t> value_counts_;
  bool header_pending_ = true;
  DataLogRow current_row_;
  std::vector<DataLogRow> ended_rows_;
};

// The tables and the thread that writes them.
class DataLogWriter {
 public:
  ~DataLogWriter() {
    stopping_ = true;
    flush_event_->Signal();
    thread_->StopThread();
    FlushTables();
  }

  bool Start() { return thread_->StartThread(); }

  int32_t AddTable(const std::string& name) {
    const ExclusiveGuard guard(*tables_lock_);
    const auto [entry, added] = tables_.try_emplace(name);
    return added ? entry->second.Create(name + ".txt") : -1;
  }

  /// Null for an unknown name. A table stays until the writer goes.
  DataLogTable* FindTable(const std::string& name) {
    const SharedGuard guard(*tables_lock_);
    const auto entry = tables_.find(name);
    return entry == tables_.end() ? nullptr : &entry->second;
  }

  void RequestFlush() { flush_event_->Signal(); }

 private:
  static bool WriterRun(void* argument) {
    auto& self = *static_cast<DataLogWriter*>(argument);
    self.flush_event_->WaitFor(kWaitForever);
    self.FlushTables();
    return !self.stopping_;
  }

  void FlushTables() {
    const SharedGuard guard(*tables_lock_);
    for (auto& [name, table] : tables_) table.Flush();
  }

  const std::unique_ptr<RWLockWrapper> tables_lock_ = RWLockWrapper::NewRWLock();
  std::map<std::string, DataLogTable> tables_;
  std::atomic<bool> stopping_ = false;
  const std::unique_ptr<EventWrapper> flush_event_ = EventWrapper::NewEvent();
  const std::unique_ptr<ThreadWrapper> thread_ =
      ThreadWrapper::NewThread(WriterRun, this, kThreadPriorityHighest, "DataLog");
};

CriticalSectionWindows instance_lock;
// Not a smart pointer: a log that is never released must not wait for its thread while the library unloads.
DataLogWriter* instance = nullptr;
int32_t users = 0;

DataLogWriter* Instance() {
  const CriticalSectionGuard guard(instance_lock);
  return instance;
}

DataLogTable* FindTable(const std::string& name) {
  DataLogWriter* const writer = Instance();
  return writer ? writer->FindTable(name) : nullptr;
}

}  // namespace

int32_t DataLog::Acquire() {
  const CriticalSectionGuard guard(instance_lock);
  if (!instance) {
    auto writer = std::make_unique<DataLogWriter>();
    if (!writer->Start()) return -1;
    instance = writer.release();
  }
  ++users;
  return 0;
}

void DataLog::Release() {
  const CriticalSectionGuard guard(instance_lock);
  if (instance && --users == 0) delete std::exchange(instance, nullptr);
}

std::string DataLog::TableName(const std::string& name, int32_t id) {
  std::string result = name + "_" + std::to_string(id);
  for (char& letter : result) {
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  }
  return result;
}

int32_t DataLog::AddTable(const std::string& name) {
  DataLogWriter* const writer = Instance();
  return writer ? writer->AddTable(name) : -1;
}

int32_t DataLog::AddColumn(const std::string& table, const std::string& column, int32_t value_count) {
  DataLogTable* const found = FindTable(table);
  return found ? found->AddColumn(column, value_count) : -1;
}

int32_t DataLog::AddCell(const std::string& table, const std::string& column, std::unique_ptr<DataLogValue>&& value) {
  DataLogTable* const found = FindTable(table);
  return found ? found->AddCell(column, value) : -1;
}

int32_t DataLog::EndRow(const std::string& table) {
  DataLogTable* const found = FindTable(table);
  if (!found) return -1;
  found->EndRow();
  Instance()->RequestFlush();
  return 0;
}

}  // namespace vozerididozirar
