#pragma once

#include "codec/mp3/frame.h"

namespace varadid::mp3 {

constexpr int kHistoryWords = 15 * kSubbands;

struct Mp3DecChannel {
  int32_t used_lines;
  Spectrum overlap;
  Spectrum spectrum;
  /// Time slots of 32 values, the newest first: the 18 of this granule, then the last 15 of the one before.
  std::array<int32_t, kLines + kHistoryWords> ring;
};

/// The polyphase filter bank: makes 576 samples, `stride` apart, of the sub-band samples in `channel.spectrum`.
void Mp3Dec_Synthesis(Mp3DecChannel& channel, int stride, int equalizer, int16_t* output);

}  // namespace varadid::mp3
