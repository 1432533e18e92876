#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vozerididozirar {

/// Also the way to log wide text: "%S" depends on the runtime and its locale, and stops at the first letter outside it.
/// What is not valid text becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
/// From UTF-8 where `path` is valid as such, else from the system's code page.
std::wstring PathToWide(std::string_view path);

/// Null gives "(null)".
inline std::string WideToUtf8(const wchar_t* text) { return text ? WideToUtf8(std::wstring_view(text)) : "(null)"; }

}  // namespace vozerididozirar

namespace varadid {

inline std::string IntToString(int32_t value) { return std::to_string(value); }

}  // namespace varadid
