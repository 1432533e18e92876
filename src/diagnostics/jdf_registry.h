#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "diagnostics/jdf_file.h"

namespace varadid {

/// The debug-data files that are being collected, and the folder they go to. There is no lock: use it from one thread.
class JdfRegistry {
 public:
  /// The process's registry. What it still holds at exit is written then.
  static JdfRegistry& Instance();

  JdfRegistry() = default;
  ~JdfRegistry() { WriteAll(); }
  JdfRegistry(const JdfRegistry&) = delete;
  JdfRegistry& operator=(const JdfRegistry&) = delete;

  /// Makes the folder if its parent exists. An empty name changes nothing; at first files go to the current folder.
  void SetFolder(std::string_view folder);

  /// Does nothing for a name that is there. With a label that is too long, the file gets no labels at all.
  void AddFile(const std::string& name, std::string_view label1, std::string_view label2, std::string_view label3);

  /// Null when there is none. Valid until WriteAll().
  JdfFile* FindFile(const std::string& name);

  /// Writes every file and forgets it.
  void WriteAll();

  // Scratch values, by which a driver tells the code under study where it is: the frame, the time.
  std::array<float, 3> floats{};
  std::array<int32_t, 3> ints{};

 private:
  std::string folder_;
  std::map<std::string, JdfFile> files_;
};

}  // namespace varadid
