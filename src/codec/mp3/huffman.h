#pragma once

#include "codec/mp3/frame.h"

namespace varadid::mp3 {

/// Reads a granule's lines, as signed integers, and leaves the cursor at the end of the granule, which began at
/// `start_bit`. Returns how many lines, from the first, the granule codes.
int Mp3Dec_HuffmanDecode(Spectrum& lines, const GranuleInfo& granule, Mp3DecBits& bits, uint32_t start_bit,
                         const Header& header);

}  // namespace varadid::mp3
