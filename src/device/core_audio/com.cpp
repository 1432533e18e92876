#include "device/core_audio/com.h"

#include <array>
#include <cwctype>

#include "system/text.h"

namespace vozerididozirar {

std::string ErrorDetails(HRESULT result) {
  constexpr DWORD kMaxCharacters = 256;
  std::array<wchar_t, kMaxCharacters> message{};
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(result),
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), message.data(), kMaxCharacters, nullptr);
  while (length > 0 && std::iswspace(message[length - 1])) --length;
  const std::wstring details = L"Error details: " + std::wstring(message.data(), length);
  return WideToUtf8(details.substr(0, kMaxCharacters - 1));
}

void TraceHResult(const DeviceTrace& trace, HRESULT result) {
  trace.Error("Core Audio method failed (hr=0x%x)", result);
  trace.Error("%s", ErrorDetails(result).c_str());
}

int32_t CheckHResult(const DeviceTrace& trace, HRESULT result) {
  if (SUCCEEDED(result)) return 0;
  TraceHResult(trace, result);
  return -1;
}

}  // namespace vozerididozirar
