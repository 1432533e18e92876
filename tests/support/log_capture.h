#pragma once

#include <standin/kernel.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test {

/// Collects what the engine logs during its scope, from all threads, without the time prefix. One at a time.
/// It listens as the stand-in's debugger, which leaves the process's one log callback free.
class LogCapture {
 public:
  std::string Text() const { return debugger_.Output(); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream text(Text());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  /// The number of lines that hold `text`.
  int Count(std::string_view text) const {
    return static_cast<int>(
        std::ranges::count_if(Lines(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  bool Contains(std::string_view text) const { return Count(text) > 0; }

 private:
  standin::ScopedDebugger debugger_;
};

}  // namespace test
