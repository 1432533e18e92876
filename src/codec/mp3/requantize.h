#pragma once

#include "codec/mp3/scale_factors.h"

namespace varadid::mp3 {

/// The cube root in Q26; the largest value above 32767.
int32_t Mp3Dec_Pow43Root(int32_t magnitude);

/// Turns the first `used_lines` from integers into spectral values, and clears the rest.
void Mp3Dec_Requantize(Spectrum& lines, const ScaleFactors& factors, const GranuleInfo& granule, int used_lines,
                       const Header& header);

}  // namespace varadid::mp3
