#include "device/audio_device_generic.h"

#include <cctype>

#include "device/device_trace.h"

namespace vozerididozirar {

int32_t AudioDeviceGeneric::SetRecordingSampleRate(uint32_t /*rate_hz*/) {
  return DeviceTrace().Fail("Set recording sample rate not supported on this platform");
}

int32_t AudioDeviceGeneric::SetPlayoutSampleRate(uint32_t /*rate_hz*/) {
  return DeviceTrace().Fail("Set playout sample rate not supported on this platform");
}

int32_t AudioDeviceGeneric::SetLoudspeakerStatus(bool /*enable*/) {
  return DeviceTrace().Fail("Set loudspeaker status not supported on this platform");
}

int32_t AudioDeviceGeneric::GetLoudspeakerStatus(bool* /*enabled*/) {
  return DeviceTrace().Fail("Get loudspeaker status not supported on this platform");
}

int32_t AudioDeviceGeneric::ResetAudioDevice() {
  return DeviceTrace().Fail("Reset audio device not supported on this platform");
}

int32_t AudioDeviceGeneric::ControlSoundDevice(uint32_t, uint32_t, uint32_t, uint32_t) {
  return DeviceTrace().Fail("Sound device control not supported on this platform");
}

bool AudioDeviceGeneric::IsBuiltInAecAvailable() const {
  DeviceTrace().Error("Built-in AEC not supported on this platform");
  return false;
}

int32_t AudioDeviceGeneric::EnableBuiltInAec(bool /*enable*/) {
  return DeviceTrace().Fail("Built-in AEC not supported on this platform");
}

bool AudioDeviceGeneric::IsBuiltInAecEnabled() const {
  DeviceTrace().Error("Windows AEC not supported on this platform");
  return false;
}

bool CompareNoCase(const char* a, const char* b, size_t count) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  for (size_t i = 0; i < count; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
    if (a[i] == '\0') break;
  }
  return true;
}

}  // namespace vozerididozirar
