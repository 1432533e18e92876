#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varadid {

/// One point of a plot, as it lies in the file.
struct JdfRecord {
  int32_t a;
  float b;
  int32_t c;
};

/// The names of a record's three values: bytes in any code page, filled up with zeros.
struct JdfHeader {
  static constexpr size_t kLabelBytes = 100;

  std::array<std::array<char, kLabelBytes>, 3> labels{};
};

/// A debug-data file, collected in memory. On disk it is the header, then the records.
class JdfFile {
 public:
  /// 0, or -1 with nothing stored when a label does not fit its field.
  int SetLabels(std::string_view label1, std::string_view label2, std::string_view label3);

  void Append(const JdfRecord& record) { records_.push_back(record); }

  /// 0, or -1 on failure. A file that cannot be made is reported on the standard output.
  int WriteTo(const std::string& path);

 private:
  std::string name_;
  JdfHeader header_;
  std::vector<JdfRecord> records_;
};

}  // namespace varadid
