#include "system/log.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <string_view>

namespace varadid {
namespace {

constexpr size_t kMessageBytes = 2048;
constexpr size_t kLineBytes = kMessageBytes + 128;

constinit std::atomic<AudioLogCallback> log_callback = nullptr;

}  // namespace

void InstallLogCallback(AudioLogCallback callback) {
  AudioLogCallback none = nullptr;
  log_callback.compare_exchange_strong(none, callback);
}

std::string LocalTimePrefix() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::array<char, 256> text{};
  std::snprintf(text.data(), text.size(), "%4d-%02d-%02d %02d:%02d:%02d.%03d ", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return text.data();
}

void AudioLogV(const char* format, va_list arguments) {
  std::array<char, kMessageBytes> message{};
  if (format) std::vsnprintf(message.data(), message.size(), format, arguments);

  if (const AudioLogCallback callback = log_callback.load()) {
    std::array<char, kLineBytes> line;
    std::snprintf(line.data(), line.size(), "%s %u %s", LocalTimePrefix().c_str(),
                  static_cast<uint32_t>(GetTickCount()), message.data());
    callback(line.data());
  }
  OutputDebugStringA(message.data());
  OutputDebugStringA("\n");
}

}  // namespace varadid

namespace vozerididozirar {

void Trace::Emit(TraceLevel level, TraceModule module, int32_t id, const char* format, ...) {
  if (level != kTraceWarning && level != kTraceError && level != kTraceCritical && level != kTraceDebugInfo) return;

  std::array<char, 1024> message{};
  if (format) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message.data(), message.size(), format, arguments);
    va_end(arguments);
  }
  AudioLog("TRACE: %s[%d, %d, %d]", format ? message.data() : "(null)", level, module, id);
}

LogStatement::LogStatement(const char* source_path, int line, LogSeverity severity) : severity_(severity) {
  const std::string_view path = source_path;
  const size_t separator = path.find_last_of("/\\");
  text_ << '(' << (separator == std::string_view::npos ? path : path.substr(separator + 1)) << ':' << line << "): ";
}

LogStatement::~LogStatement() {
  Trace::Emit(LogSeverityToTraceLevel(severity_), kTraceModuleNone, 0, "%s", text_.str().c_str());
}

}  // namespace vozerididozirar

void AudioLog(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  varadid::AudioLogV(format, arguments);
  va_end(arguments);
}
