#include "system/text.h"

#include <windows.h>

namespace vozerididozirar {
namespace {

std::wstring Widen(UINT code_page, DWORD flags, std::string_view text) {
  const auto length = static_cast<int>(text.size());
  std::wstring wide(text.size(), L'\0');  // No encoding gives more units than it has bytes.
  wide.resize(MultiByteToWideChar(code_page, flags, text.data(), length, wide.data(), length));
  return wide;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
  constexpr size_t kMostBytesPerUnit = 4;
  std::string utf8(text.size() * kMostBytesPerUnit, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                                  static_cast<int>(utf8.size()), nullptr, nullptr));
  return utf8;
}

std::wstring Utf8ToWide(std::string_view text) { return Widen(CP_UTF8, 0, text); }

std::wstring PathToWide(std::string_view path) {
  const std::wstring wide = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, path);
  return wide.empty() ? Widen(CP_ACP, 0, path) : wide;
}

}  // namespace vozerididozirar
