#pragma once

#include "codec/mp3/frame.h"

namespace varadid::mp3 {

/// One channel's. The top band of each kind has none of its own and holds 0.
struct ScaleFactors {
  std::array<uint8_t, kLongBands> long_blocks;
  std::array<std::array<uint8_t, kShortBands>, kWindows> short_blocks;
};

/// MPEG-1. The second granule may keep values that `factors` holds from the first.
void Mp3Dec_GetScaleFactors(ScaleFactors& factors, const SideInfo& side, int granule, int channel, Mp3DecBits& bits);

/// MPEG-2 and 2.5. `limits` receives the largest value that each factor could have had. Sets the granule's
/// pre-emphasis, which these versions code with the lengths of the factors.
void Mp3Dec_GetLsfScaleFactors(ScaleFactors& factors, GranuleInfo& granule, int channel, const Header& header,
                               ScaleFactors& limits, Mp3DecBits& bits);

}  // namespace varadid::mp3
