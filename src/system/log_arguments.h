#pragma once

#include <cstdint>

namespace varadid {

/// What "%llu" and "%lld" take; the 64-bit types are other types on Linux.
constexpr unsigned long long Llu(uint64_t value) { return value; }
constexpr long long Lld(int64_t value) { return value; }

}  // namespace varadid
