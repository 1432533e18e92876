#pragma once

namespace test {

/// Under a sanitizer a simulated second costs tens of times as much, so the longest simulations are cut short there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace test
