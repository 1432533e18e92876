#pragma once

#include <cstdint>

namespace varadid::mp3 {

/// A position in a string of bits, the most significant first. Beyond `length` bytes it reads zeros.
struct Mp3DecBits {
  const uint8_t* buffer;
  uint32_t length;
  uint32_t used_bits = 0;
  uint32_t index_mask = UINT32_MAX;  ///< `length` - 1 makes the buffer a ring.
};

/// At least the next 25 bits, at the top of the word.
inline uint32_t PeekBits(const Mp3DecBits& bits) {
  const uint32_t first = (bits.used_bits / 8) & bits.index_mask;
  uint32_t word = 0;
  if (first + 4 <= bits.length) [[likely]] {
    const uint8_t* bytes = bits.buffer + first;
    word = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  } else {
    for (uint32_t i = first; i < first + 4; ++i) {
      const uint32_t index = i & bits.index_mask;
      word = word << 8 | (index < bits.length ? bits.buffer[index] : 0);
    }
  }
  return word << bits.used_bits % 8;
}

/// 0 to 25 bits.
inline int32_t Mp3Dec_GetBits(Mp3DecBits& bits, int count) {
  const uint32_t word = PeekBits(bits);
  bits.used_bits += count;
  return static_cast<int32_t>(word >> 1 >> (31 - count));
}

inline bool Mp3Dec_GetBit(Mp3DecBits& bits) { return Mp3Dec_GetBits(bits, 1) != 0; }

/// Feeds the `count` low bits of `value` to the frame's checksum.
constexpr void Mp3Dec_Crc16(uint32_t value, int count, uint16_t& crc) {
  constexpr uint16_t kPolynomial = 0x8005;
  while (count-- > 0) {
    const bool differs = ((value >> count) ^ (crc >> 15)) & 1;
    crc = static_cast<uint16_t>(crc << 1) ^ (differs ? kPolynomial : 0);
  }
}

inline int32_t Mp3Dec_GetBitsCrc(Mp3DecBits& bits, int count, uint16_t& crc, bool protect) {
  const int32_t value = Mp3Dec_GetBits(bits, count);
  if (protect) Mp3Dec_Crc16(value, count, crc);
  return value;
}

}  // namespace varadid::mp3
