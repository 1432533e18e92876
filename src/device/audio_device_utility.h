#pragma once

#include <cstdint>
#include <string>

#include "device/device_trace.h"

namespace vozerididozirar {

/// The device's companion, which the module initialises just before the device.
class AudioDeviceUtility {
 public:
  virtual int32_t Init() = 0;
  virtual ~AudioDeviceUtility() = default;
};

/// Describes the operating system in a trace.
class AudioDeviceUtilityWindows final : public AudioDeviceUtility {
 public:
  explicit AudioDeviceUtilityWindows(int32_t id) : trace_(id) {}

  int32_t Init() override;

  /// Product, service pack, build and bitness. Empty when the system does not tell, or is older than Windows 2000.
  static std::wstring DescribeSystem();

 private:
  const DeviceTrace trace_;
};

class AudioDeviceUtilityDummy final : public AudioDeviceUtility {
 public:
  int32_t Init() override { return 0; }
};

}  // namespace vozerididozirar
