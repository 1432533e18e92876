// What the log's descriptions of wave devices and mixers share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vozerididozirar {

inline constexpr const char* kDoubleRule = "===============================================================";

struct NamedValue {
  uint32_t value;
  const char* name;
};

/// The name in parentheses, or "(INVALID)".
inline std::string NameOfValue(std::span<const NamedValue> names, uint32_t value) {
  for (const NamedValue& named : names) {
    if (named.value == value) return std::string("(") + named.name + ")";
  }
  return "(INVALID)";
}

/// The name of each flag that is set, in parentheses.
inline std::string NamesOfFlags(std::span<const NamedValue> names, uint32_t flags) {
  std::string text;
  for (const NamedValue& named : names) {
    if ((flags & named.value) != 0) text += NameOfValue(names, named.value);
  }
  return text;
}

}  // namespace vozerididozirar
