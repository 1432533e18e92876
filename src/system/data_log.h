#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vozerididozirar {

/// The content of one cell of a DataLog table.
class DataLogValue {
 public:
  virtual ~DataLogValue() = default;
  /// Appends each of the cell's values, and a comma after each.
  virtual void AppendText(std::string& text) const = 0;
};

/// Writes tables of values for offline analysis, each to a comma-separated "<name>.txt", on a thread of its own.
/// Any thread may call, between an Acquire and its Release. Results are 0 or -1.
class DataLog {
 public:
  /// The first user starts the log; the last one writes every ended row and closes the files.
  static int32_t Acquire();
  static void Release();

  /// "<name>_<id>" in lower case.
  static std::string TableName(const std::string& name, int32_t id);

  static int32_t AddTable(const std::string& name);
  /// Possible until the header is written, which the first EndRow of any table brings about.
  static int32_t AddColumn(const std::string& table, const std::string& column, int32_t value_count);
  /// Takes `value` only on success. A row has at most one cell per column.
  static int32_t AddCell(const std::string& table, const std::string& column, std::unique_ptr<DataLogValue>&& value);
  static int32_t EndRow(const std::string& table);
};

}  // namespace vozerididozirar
