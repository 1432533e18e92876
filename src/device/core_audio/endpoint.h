#pragma once

#include <windows.h>

#include <mmdeviceapi.h>

#include <optional>
#include <string>

#include "device/core_audio/com.h"
#include "device/device_id_name_map.h"
#include "device/device_trace.h"

// Operations on single endpoints, and on the enumerator that finds them.

namespace vozerididozirar {

/// PKEY_Device_FriendlyName, spelt out because not every toolchain has a library that defines it.
inline constexpr PROPERTYKEY kFriendlyNameKey = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

HRESULT CreateEnumerator(ComPtr<IMMDeviceEnumerator>& enumerator);

template <typename Interface>
HRESULT Activate(IMMDevice& device, ComPtr<Interface>& activated) {
  return device.Activate(__uuidof(Interface), CLSCTX_ALL, nullptr, activated.ReceiveVoid());
}

/// The endpoint's whole id and name, when they can be read.
std::optional<std::wstring> ReadEndpointId(IMMDevice& device);
std::optional<std::wstring> ReadFriendlyName(IMMDevice& device);

/// The same cut to MAX_PATH, and "<Device not available>" when they cannot be read.
std::wstring GetDeviceID(IMMDevice& device, const DeviceTrace& trace);
std::wstring GetDeviceName(IMMDevice& device, const DeviceTrace& trace);

/// Describes every endpoint of a direction in the log, and enters the active ones in `active`.
int32_t EnumerateEndpointDevicesAll(IMMDeviceEnumerator& enumerator, EDataFlow flow, DeviceIdNameMap& active,
                                    const DeviceTrace& trace);

}  // namespace vozerididozirar
