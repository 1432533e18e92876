#pragma once

#include <array>
#include <cstdint>

namespace varadid::mp3 {

struct HuffmanCode {
  uint8_t value;  ///< A pair as x * 16 + y, a quadruple as the bits v w x y.
  uint8_t length;
  uint16_t code;
};

/// The first line of each scale-factor band, and the end of the last. Short bands count the lines of one window.
struct BandStarts {
  std::array<int16_t, 23> long_blocks;
  std::array<int16_t, 14> short_blocks;
};

}  // namespace varadid::mp3
