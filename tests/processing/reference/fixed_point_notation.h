#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

/// The plain fixed-point notation that the slow references of this folder are written in. Everything here is spelt
/// out from its definition and shares nothing with the code under test. The references themselves call a few routines
/// of the signal library (each has tests of its own); each reference lists them at its top.
namespace reference {

/// Left shifts that bring a non-zero value to its most significant non-sign bit; 0 for 0.
inline int Norm32(int32_t value) {
  if (value == 0) return 0;
  const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? ~value : value);
  return magnitude == 0 ? 31 : std::countl_zero(magnitude) - 1;
}
inline int Norm16(int16_t value) { return value == 0 ? 0 : Norm32(value) - 16; }
/// Left shifts until bit 31 is set; 0 for 0.
inline int NormU32(uint32_t value) { return value == 0 ? 0 : std::countl_zero(value); }

/// Shifts left by a positive amount and right by a negative one, as the notation does; shifting everything out gives 0
/// (or -1 for a negative value shifted right).
inline int64_t Shift(int64_t value, int left) {
  if (left >= 0) return left >= 63 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(value) << left);
  return -left >= 63 ? (value < 0 ? -1 : 0) : value >> -left;
}
inline uint32_t ShiftU32(uint32_t value, int left) {
  if (left >= 0) return left >= 32 ? 0 : value << left;
  return -left >= 32 ? 0 : value >> -left;
}

inline int16_t Saturate16(int64_t value) {
  return static_cast<int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}
inline int32_t Saturate32(int64_t value) {
  return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}
/// The low 16 or 32 bits, as a 16-bit or 32-bit register keeps them.
inline int16_t Low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }
inline int32_t Low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF)); }

inline int32_t RoundToInt(double value) { return static_cast<int32_t>(std::floor(value + 0.5)); }

/// round(256 * log2(1 + k / 256)).
inline int32_t LogFraction(int k) { return RoundToInt(256 * std::log2(1 + k / 256.0)); }

/// log2 in Q8 for a positive value, from its normalised mantissa.
inline int32_t Log2Q8(uint32_t value) {
  const int zeros = NormU32(value);
  return ((31 - zeros) << 8) + LogFraction(static_cast<int>(((value << zeros) & 0x7FFFFFFF) >> 23));
}

}  // namespace reference
