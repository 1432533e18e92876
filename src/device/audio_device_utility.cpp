#include "device/audio_device_utility.h"

#include <windows.h>

#include <array>

#include "system/run_time_lookup.h"

namespace vozerididozirar {
namespace {

constexpr int kDescriptionSize = 256;

const wchar_t* Windows2000Name(const OSVERSIONINFOEXW& version) {
  if (version.wProductType == VER_NT_WORKSTATION) return L"Windows 2000 Professional";
  if ((version.wSuiteMask & VER_SUITE_DATACENTER) != 0) return L"Windows 2000 Datacenter Server";
  if ((version.wSuiteMask & VER_SUITE_ENTERPRISE) != 0) return L"Windows 2000 Advanced Server";
  return L"Windows 2000 Server";
}

const wchar_t* ProductName(const OSVERSIONINFOEXW& version) {
  const auto is = [&](DWORD major, DWORD minor) {
    return version.dwMajorVersion == major && version.dwMinorVersion == minor;
  };
  const bool workstation = version.wProductType == VER_NT_WORKSTATION;
  const bool personal = (version.wSuiteMask & VER_SUITE_PERSONAL) != 0;
  if (is(6, 1)) return workstation ? L"Windows 7 " : L"Windows Server 2008 R2 ";
  if (is(6, 0)) return workstation ? L"Windows Vista " : L"Windows Server 2008 ";
  if (is(5, 2)) return L"Windows Server 2003";
  if (is(5, 1)) return personal ? L"Windows XP Home Edition" : L"Windows XP Professional";
  return is(5, 0) ? Windows2000Name(version) : L"";
}

const wchar_t* Bitness() {
  // GetSystemInfo tells a 32-bit process that the machine is a 32-bit one.
  decltype(&GetSystemInfo) get_info = nullptr;
  if (!LookUpFunction(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo", get_info)) get_info = &GetSystemInfo;
  SYSTEM_INFO info{};
  get_info(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return L", 32-bit";
    case PROCESSOR_ARCHITECTURE_IA64:
    case PROCESSOR_ARCHITECTURE_AMD64:
      return L", 64-bit";
    default:
      return L"";
  }
}

}  // namespace

std::wstring AudioDeviceUtilityWindows::DescribeSystem() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) return {};
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5) return {};

  std::wstring text = std::wstring(L"Microsoft ") + ProductName(version);
  if (version.szCSDVersion[0] != L'\0') text.append(L" ").append(version.szCSDVersion);
  text += L" (build " + std::to_wstring(version.dwBuildNumber) + L")";
  if (version.dwMajorVersion >= 6) text += Bitness();
  return text;
}

int32_t AudioDeviceUtilityWindows::Init() {
  const std::wstring description = DescribeSystem();
  if (description.empty()) return 0;
  std::array<char, kDescriptionSize> utf8{};
  const bool converted =
      WideCharToMultiByte(CP_UTF8, 0, description.c_str(), -1, utf8.data(), kDescriptionSize, nullptr, nullptr) != 0;
  trace_.Emit(kTraceStateInfo, "  OS info: %s", converted ? utf8.data() : "Could not get OS info");
  return 0;
}

}  // namespace vozerididozirar
