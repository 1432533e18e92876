// The version of the system. Part of <windows.h>.
#pragma once

#include <windows.h>

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  BYTE wProductType;
};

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

ULONGLONG VerSetConditionMask(ULONGLONG conditions, DWORD field, BYTE condition);
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* version, DWORD fields, DWORDLONG conditions);

}  // extern "C"
