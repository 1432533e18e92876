#pragma once

#include <algorithm>

#include "support/signals.h"

namespace test {

/// All that an open IAudioFileDecoder delivers, asked for in blocks of 10 ms.
template <typename FileDecoder>
Pcm ReadToEnd(FileDecoder& decoder) {
  Pcm pcm;
  Pcm block(std::clamp<int64_t>(int64_t{decoder.GetSampleRate()} / 100 * decoder.GetChannels(), 1, 3840));
  while (const int bytes = decoder.GetPCMData(block.data(), block.size() * sizeof(int16_t))) {
    pcm.insert(pcm.end(), block.begin(), block.begin() + bytes / 2);
  }
  return pcm;
}

}  // namespace test
