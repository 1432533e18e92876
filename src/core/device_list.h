#pragma once

#include <ravoaudio/audio_engine.h>

#include <cstdint>
#include <string>

#include "device/audio_device_module.h"
#include "system/critical_section.h"

namespace varadid {

/// The devices of one direction in the two forms that clients read, the default entry first. Any thread may call, and
/// `module` may be null.
class DeviceList {
 public:
  enum class Direction { kRecording, kPlayout };

  explicit DeviceList(Direction direction) : direction_(direction) {}

  AudioDeviceRecordList Records(vozerididozirar::AudioDeviceModule* module) const;
  /// Valid until the next call. `count` may be null.
  const wchar_t* Text(vozerididozirar::AudioDeviceModule* module, int32_t* count);

 private:
  const wchar_t* DefaultName() const;
  vozerididozirar::DeviceIdNameMap::Entries ActiveDevices(vozerididozirar::AudioDeviceModule* module) const;

  const Direction direction_;
  CCountedLock lock_;
  std::wstring text_;
};

}  // namespace varadid
