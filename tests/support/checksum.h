#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace test {

/// FNV-1a, for pinning output that must never change: over samples, or over bytes.
inline uint32_t Checksum(std::span<const int16_t> samples, uint32_t hash = 2166136261) {
  for (const int16_t sample : samples) hash = (hash ^ static_cast<uint16_t>(sample)) * 16777619;
  return hash;
}

inline uint32_t Checksum(std::string_view bytes, uint32_t hash = 2166136261) {
  for (const char byte : bytes) hash = (hash ^ static_cast<uint8_t>(byte)) * 16777619;
  return hash;
}

}  // namespace test
