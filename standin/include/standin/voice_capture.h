// What a test observes of the voice-capture object. It records the microphone that it is told to, and cancels nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace standin {

struct VoiceCaptureProperty {
  uint32_t id = 0;
  bool is_bool = false;
  int32_t value = 0;

  bool operator==(const VoiceCaptureProperty&) const = default;
};

/// The properties set on any such object since the last call, oldest first.
std::vector<VoiceCaptureProperty> TakeVoiceCaptureProperties();

}  // namespace standin
