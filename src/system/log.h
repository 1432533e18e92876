#pragma once

#include <ravoaudio/utilities.h>

#include <cstdarg>
#include <cstdint>
#include <sstream>
#include <string>

/// Has the compiler check a printf-style function's arguments. To print alike in every build, give a DWORD or an
/// HRESULT as a fixed-width integer ("%u", "%d", "%x") and wide text as "%s" of WideToUtf8(text).c_str().
#ifdef __clang__
#define RAVO_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define RAVO_PRINTF(format_index, first_argument) __attribute__((format(gnu_printf, format_index, first_argument)))
#endif

/// Logs what is streamed into it, after the file and line: `RAVO_LOG(Warning) << "rate " << rate_hz;`.
/// The severity is Fine, Verbose, Info, Warning or Error; nothing is evaluated for one that is filtered out.
#define RAVO_LOG(severity)                                                                \
  !::vozerididozirar::LogStatement::IsLoggable(::vozerididozirar::kLogSeverity##severity) \
      ? static_cast<void>(0)                                                              \
      : ::vozerididozirar::EndOfStatement() &                                             \
            ::vozerididozirar::LogStatement(__FILE__, __LINE__, ::vozerididozirar::kLogSeverity##severity).stream()

namespace varadid {

/// Keeps the first callback that is not null, for the life of the process.
void InstallLogCallback(AudioLogCallback callback);

/// The body of AudioLog.
void AudioLogV(const char* format, va_list arguments) RAVO_PRINTF(1, 0);

/// The local date and time to the millisecond, and a blank.
std::string LocalTimePrefix();

}  // namespace varadid

namespace vozerididozirar {

enum TraceLevel : int32_t {
  kTraceNone = 0x0000,
  kTraceStateInfo = 0x0001,
  kTraceWarning = 0x0002,
  kTraceError = 0x0004,
  kTraceCritical = 0x0008,
  kTraceApiCall = 0x0010,
  kTraceModuleCall = 0x0020,
  kTraceMemory = 0x0100,
  kTraceTimer = 0x0200,
  kTraceStream = 0x0400,
  kTraceDebug = 0x0800,
  kTraceDebugInfo = 0x1000,
  kTraceBrief = 0x2000,
  kTraceAll = 0xFFFF,
};

enum TraceModule : int32_t {
  kTraceModuleNone = 0,
  kTraceModuleUtility = 3,
  kTraceModuleAudioDevice = 18,
};

class TraceFileCallback;
class TraceImpl;

/// The real-time layer's way into the log, and the front of the trace-file service (trace_file.h). Any thread may call.
class Trace {
 public:
  static constexpr uint32_t kFileNameBytes = 1024;

  /// Passes warnings, errors, critical messages and kTraceDebugInfo on to AudioLog, cut at 1023 characters.
  /// Every other level is dropped unformatted.
  static void Emit(TraceLevel level, TraceModule module, int32_t id, const char* format, ...) RAVO_PRINTF(4, 5);

  /// Whether log statements and the trace file take `level`. Emit does not ask.
  static constexpr bool LevelEnabled(TraceLevel level) { return (level & kLevelFilter) != 0; }

  /// Adds a user of the trace object; the first one creates it. Pair with Release.
  static TraceImpl* Acquire();
  static void Release();
  /// Like Acquire, but null (and no user added) when there is no object or `level` is filtered out.
  static TraceImpl* InstanceFor(TraceLevel level);

  /// These give -1 while there is no trace object.
  static int32_t SetCallback(TraceFileCallback* callback);
  static int32_t SetFile(const char* utf8_name, bool numbered);
  static int32_t FileName(char name[kFileNameBytes]);

 private:
  static constexpr int32_t kLevelFilter = 0xFF;
};

enum LogSeverity : int32_t {
  kLogSeverityFine = 0,
  kLogSeverityVerbose = 1,
  kLogSeverityInfo = 2,
  kLogSeverityWarning = 3,
  kLogSeverityError = 4,
};

constexpr TraceLevel LogSeverityToTraceLevel(LogSeverity severity) {
  switch (severity) {
    case kLogSeverityFine:
    case kLogSeverityVerbose:
      return kTraceDebugInfo;
    case kLogSeverityInfo:
      return kTraceBrief;
    case kLogSeverityWarning:
      return kTraceWarning;
    case kLogSeverityError:
      return kTraceError;
  }
  return kTraceNone;
}

/// One streamed log message, emitted when it goes out of scope. Made by RAVO_LOG.
class LogStatement {
 public:
  static constexpr bool IsLoggable(LogSeverity severity) {
    return Trace::LevelEnabled(LogSeverityToTraceLevel(severity));
  }

  LogStatement(const char* source_path, int line, LogSeverity severity);
  ~LogStatement();

  std::ostream& stream() { return text_; }

 private:
  std::ostringstream text_;
  const LogSeverity severity_;
};

/// Gives a chain of `<<` the type void, so that it can be a branch of `?:`. `&` binds less tightly than `<<`.
struct EndOfStatement {
  void operator&(const std::ostream&) const {}
};

}  // namespace vozerididozirar
