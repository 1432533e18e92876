#pragma once

#include <cstdint>

#include "device/audio_device_module.h"
#include "system/sample_utilities.h"

namespace varadid {

/// The scale of a device's volume control, in its own units. Empty when the device has none.
struct VolumeRange {
  uint32_t minimum = 0;
  uint32_t maximum = 0;

  static VolumeRange OfSpeaker(vozerididozirar::AudioDeviceModule& device) {
    VolumeRange range;
    device.GetMaxSpeakerVolume(&range.maximum);
    device.GetMinSpeakerVolume(&range.minimum);
    return range;
  }
  static VolumeRange OfMicrophone(vozerididozirar::AudioDeviceModule& device) {
    VolumeRange range;
    device.MaxMicrophoneVolume(&range.maximum);
    device.GetMinMicrophoneVolume(&range.minimum);
    return range;
  }

  uint32_t Span() const { return maximum > minimum ? maximum - minimum : 0; }
  /// Rounds down. An empty range gives the volume as it is.
  int32_t ToPercent(uint32_t volume) const {
    return static_cast<int32_t>(Span() == 0 ? volume : (volume - minimum) * 100 / Span());
  }
  uint32_t FromPercent(int32_t percent) const { return RoundToInt(static_cast<double>(Span()) * percent / 100); }
};

}  // namespace varadid
