#pragma once

#include <ravoaudio/audio_types.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace varadid {

/// The sources of the capture mix, as bits. A frame in that mix carries those it holds in its `frameId`.
enum AudioSourceFlag : int32_t {
  kSourceFlagLoopback = 1,  ///< Of the default and of the selected endpoint.
  kSourceFlagOuter = 2,
  kSourceFlagMic = 4,
};

/// The sources that `type` selects; none for a value that is no AudioSourceType.
constexpr int32_t SourceFlagsOf(AudioSourceType type) {
  constexpr std::array<int32_t, kAudioSourceNone + 1> kFlagsByType = {
      kSourceFlagMic,
      kSourceFlagOuter,
      kSourceFlagMic | kSourceFlagOuter | kSourceFlagLoopback,
      kSourceFlagMic | kSourceFlagLoopback,
      kSourceFlagMic | kSourceFlagOuter,
      kSourceFlagOuter | kSourceFlagLoopback,
      kSourceFlagLoopback,
      0,
  };
  const auto index = static_cast<size_t>(type);
  return index < kFlagsByType.size() ? kFlagsByType[index] : 0;
}

}  // namespace varadid
