#pragma once

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#else
#include <standin/kernel.h>
#endif

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test {

#ifdef _WIN32
/// What the engine passes to OutputDebugString, which Windows raises as an exception that a handler sees first.
class DebugStrings {
 public:
  DebugStrings() {
    const std::lock_guard lock(Lock());
    Text().clear();
    handler_ = AddVectoredExceptionHandler(/*first=*/1, &Collect);
  }
  ~DebugStrings() { RemoveVectoredExceptionHandler(handler_); }
  DebugStrings(const DebugStrings&) = delete;
  DebugStrings& operator=(const DebugStrings&) = delete;

  std::string Output() const {
    const std::lock_guard lock(Lock());
    return Text();
  }

 private:
  static LONG CALLBACK Collect(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2) {
      const std::lock_guard lock(Lock());
      Text() += reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::string& Text() {
    static std::string text;
    return text;
  }

  void* handler_ = nullptr;
};
#endif

/// Collects what the engine logs during its scope, from all threads, without the time prefix. One at a time.
/// It listens as a debugger would (on Linux, as the stand-in's), which leaves the process's one log callback free.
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
#ifdef _WIN32
  DebugStrings debugger_;
#else
  standin::ScopedDebugger debugger_;
#endif
};

}  // namespace test
