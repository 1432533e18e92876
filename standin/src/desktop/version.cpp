/*
 * Answers questions about the Windows version from one simulated version, which a scoped object
 * replaces for its lifetime. Callers can read it with GetVersionExW or compare it with
 * VerifyVersionInfoW. For a comparison, VerSetConditionMask first packs one condition per field
 * into a mask, and the check unpacks it with the same shift, so the two must agree on the layout.
 * The simulated version is read and replaced under the kernel's lock.
 */
#include <standin/desktop.h>

#include <bit>
#include <compare>
#include <tuple>
#include <utility>

#include "kernel/kernel.h"

namespace {

using standin::kernel::Lock;

constinit standin::SystemVersion system_version;

constexpr int kBitsPerCondition = 3;

// A field is a single bit, and its position picks a slot of three bits. VER_MAJORVERSION is 2, bit
// 1, so its condition starts at bit 3; VER_SERVICEPACKMAJOR is 0x20, bit 5, and starts at bit 15.
int ConditionShift(DWORD field) { return kBitsPerCondition * std::countr_zero(field); }

// The ordering is the system's value against the given one, so VER_LESS_EQUAL holds when the
// system is not newer. A slot with another condition, or with none, aborts.
bool Holds(DWORDLONG conditions, DWORD field, std::strong_ordering system_to_given) {
  switch (conditions >> ConditionShift(field) & ((1 << kBitsPerCondition) - 1)) {
    case VER_EQUAL:
      return std::is_eq(system_to_given);
    case VER_LESS_EQUAL:
      return std::is_lteq(system_to_given);
    default:
      standin::kernel::Misuse("VerifyVersionInfoW: a field has no known condition");
  }
}

// Version and service pack count as one number: the first field that differs decides.
bool VersionMatches(const OSVERSIONINFOEXW& given, DWORD fields, DWORDLONG conditions) {
  // The order is from most to least significant and must stay so, since the loop stops at the
  // first difference.
  const std::tuple<DWORD, DWORD, DWORD> digits[] = {
      {VER_MAJORVERSION, system_version.major_version, given.dwMajorVersion},
      {VER_MINORVERSION, system_version.minor_version, given.dwMinorVersion},
      {VER_SERVICEPACKMAJOR, system_version.service_pack, given.wServicePackMajor},
      {VER_SERVICEPACKMINOR, 0, given.wServicePackMinor}};
  for (const auto& [field, actual, wanted] : digits) {
    // For a system 6.1, a given 10.0 and VER_LESS_EQUAL, the major versions decide, 6 against 10,
    // and the condition holds although minor 1 is above 0. Fields that were not asked for are
    // skipped.
    if ((fields & field) != 0 && actual != wanted) return Holds(conditions, field, actual <=> wanted);
  }
  // All fields asked for are equal, which satisfies both supported conditions, so the mask is not
  // consulted.
  return true;
}

}  // namespace

standin::ScopedSystemVersion::ScopedSystemVersion(const SystemVersion& version) {
  const Lock lock;
  // Keeping the replaced version lets scopes nest, provided they end in the reverse order of their
  // start.
  previous_ = std::exchange(system_version, version);
}

standin::ScopedSystemVersion::~ScopedSystemVersion() {
  const Lock lock;
  system_version = previous_;
}

BOOL GetVersionExW(OSVERSIONINFOW* version) {
  if (standin::kernel::FailsWithLastError("GetVersionExW")) return FALSE;
  // The size has to match exactly; otherwise nothing is written to the structure.
  if (version->dwOSVersionInfoSize != sizeof(*version)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const Lock lock;
  *version = {.dwOSVersionInfoSize = sizeof(*version),
              .dwMajorVersion = system_version.major_version,
              .dwMinorVersion = system_version.minor_version,
              .dwBuildNumber = system_version.build,
              .dwPlatformId = VER_PLATFORM_WIN32_NT,
              .szCSDVersion = {},
              .wServicePackMajor = system_version.service_pack,
              .wServicePackMinor = 0,
              .wSuiteMask = system_version.suite_mask,
              .wProductType = system_version.is_server ? VER_NT_SERVER : VER_NT_WORKSTATION};
  if (system_version.service_pack > 0) {
    swprintf(version->szCSDVersion, std::size(version->szCSDVersion), L"Service Pack %d", system_version.service_pack);
  }
  return TRUE;
}

ULONGLONG VerSetConditionMask(ULONGLONG conditions, DWORD field, BYTE condition) {
  // The condition is widened to 64 bits before the shift, as high fields would not fit otherwise.
  // Bits are only added: VER_EQUAL for VER_MAJORVERSION adds 1 << 3 = 8 and leaves the other slots
  // alone.
  return conditions | ULONGLONG{condition} << ConditionShift(field);
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* version, DWORD fields, DWORDLONG conditions) {
  if (standin::kernel::FailsWithLastError("VerifyVersionInfoW")) return FALSE;
  const Lock lock;
  const BYTE product = system_version.is_server ? VER_NT_SERVER : VER_NT_WORKSTATION;
  // The product type is no digit of the version, so it is tested by itself and must hold in
  // addition to the version.
  const bool product_matches =
      (fields & VER_PRODUCT_TYPE) == 0 || Holds(conditions, VER_PRODUCT_TYPE, product <=> version->wProductType);
  if (product_matches && VersionMatches(*version, fields, conditions)) return TRUE;
  SetLastError(ERROR_OLD_WIN_VERSION);
  return FALSE;
}
