#pragma once

#include <cstdint>
#include <type_traits>

#include "system/log.h"

namespace vozerididozirar {

/// Trace::Emit with the device layer's module and one object's id filled in.
class DeviceTrace {
 public:
  explicit DeviceTrace(int32_t id = -1, TraceModule module = kTraceModuleAudioDevice) : id_(id), module_(module) {}

  int32_t id() const { return id_; }
  /// The same id under the utility module, where a few of the layer's errors are filed.
  DeviceTrace AsUtility() const { return DeviceTrace(id_, kTraceModuleUtility); }

  /// Formats often come from tables, where the compiler cannot check them, so only arguments that every %d, %u, %x,
  /// %f and %s reads correctly are let through.
  template <typename... Args>
  void Emit(TraceLevel level, const char* format, Args... args) const {
    static_assert((kIsPrintable<Args> && ...));
    if constexpr (sizeof...(Args) == 0) {
      Trace::Emit(level, module_, id_, "%s", format);
    } else {
      Trace::Emit(level, module_, id_, format, args...);
    }
  }

  void Info(const char* format, auto... args) const { Emit(kTraceDebugInfo, format, args...); }
  void Warning(const char* format, auto... args) const { Emit(kTraceWarning, format, args...); }
  void Error(const char* format, auto... args) const { Emit(kTraceError, format, args...); }
  void Critical(const char* format, auto... args) const { Emit(kTraceCritical, format, args...); }

  /// Traces an error and gives the layer's failure result.
  [[nodiscard]] int32_t Fail(const char* format, auto... args) const {
    Error(format, args...);
    return -1;
  }

 private:
  template <typename T>
  static constexpr bool kIsPrintable = (std::is_integral_v<T> && sizeof(T) <= sizeof(int32_t)) ||
                                       std::is_floating_point_v<T> || std::is_same_v<T, const char*>;

  int32_t id_;
  TraceModule module_;
};

}  // namespace vozerididozirar
