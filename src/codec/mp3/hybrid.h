#pragma once

#include "codec/mp3/frame.h"

/// From a granule's lines to 18 time samples in each of the 32 sub-bands.
namespace varadid::mp3 {

/// Puts the three windows of each short band side by side, line by line. Returns the used lines afterwards.
int Mp3Dec_Reorder(Spectrum& lines, const GranuleInfo& granule, int used_lines, const Header& header);

/// Cancels the aliasing between neighbouring long sub-bands. Returns how many whole sub-bands the used lines fill.
int Mp3Dec_Antialias(Spectrum& lines, const GranuleInfo& granule, int used_lines, const Header& header);

/// In place. `overlap` is the second half of the previous granule's transform, and receives this one's.
void Mp3Dec_Imdct(Spectrum& lines, Spectrum& overlap, BlockType block_type, int mixed_long_subbands, int used_subbands);

}  // namespace varadid::mp3
