#pragma once

#include <cstdint>

namespace vozerididozirar {

/// The channels of a float stream. A keyboard channel follows the audio channels; it carries a key-click reference
/// that only the transient suppressor reads.
enum SampleLayout : int32_t { kLayoutMono, kLayoutStereo, kLayoutMonoKeyboard, kLayoutStereoKeyboard };

/// The audio channels of `layout`, without the keyboard channel; -1 for a value that is no layout.
constexpr int LayoutChannelCount(SampleLayout layout) {
  switch (layout) {
    case kLayoutMono:
    case kLayoutMonoKeyboard:
      return 1;
    case kLayoutStereo:
    case kLayoutStereoKeyboard:
      return 2;
  }
  return -1;
}

constexpr bool LayoutHasKeyboard(SampleLayout layout) {
  return layout == kLayoutMonoKeyboard || layout == kLayoutStereoKeyboard;
}

/// The index of the keyboard channel, for a layout that has one.
constexpr int KeyboardChannelPosition(SampleLayout layout) { return LayoutChannelCount(layout); }

}  // namespace vozerididozirar
