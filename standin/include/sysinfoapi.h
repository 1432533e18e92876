// The version of the system. Part of <windows.h>.
#pragma once

#include <windows.h>

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
};
// The engine only ever passes the extended record.
using OSVERSIONINFOW = OSVERSIONINFOEXW;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr WORD VER_SUITE_ENTERPRISE = 0x002;
inline constexpr WORD VER_SUITE_DATACENTER = 0x080;
inline constexpr WORD VER_SUITE_PERSONAL = 0x200;

inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_SERVER = 3;

// The fields that can be compared.
inline constexpr DWORD VER_MINORVERSION = 0x01;
inline constexpr DWORD VER_MAJORVERSION = 0x02;
inline constexpr DWORD VER_SERVICEPACKMINOR = 0x10;
inline constexpr DWORD VER_SERVICEPACKMAJOR = 0x20;
inline constexpr DWORD VER_PRODUCT_TYPE = 0x80;

// How the system's value must relate to the given one.
inline constexpr BYTE VER_EQUAL = 1;
inline constexpr BYTE VER_LESS_EQUAL = 5;

extern "C" {

BOOL GetVersionExW(OSVERSIONINFOW* version);
ULONGLONG VerSetConditionMask(ULONGLONG conditions, DWORD field, BYTE condition);
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* version, DWORD fields, DWORDLONG conditions);

}  // extern "C"
