#include "device/core_audio/endpoint.h"

#include <endpointvolume.h>

#include <span>

#include "system/text.h"

namespace vozerididozirar {
namespace {

constexpr const wchar_t* kNotAvailable = L"<Device not available>";

struct FlagText {
  DWORD flag;
  const char* format;
};

constexpr FlagText kStateTexts[] = {
    {DEVICE_STATE_ACTIVE, "state (0x%x)  : *ACTIVE*"},
    {DEVICE_STATE_DISABLED, "state (0x%x)  : DISABLED"},
    {DEVICE_STATE_NOTPRESENT, "state (0x%x)  : NOTPRESENT"},
    {DEVICE_STATE_UNPLUGGED, "state (0x%x)  : UNPLUGGED"},
};

constexpr FlagText kHardwareTexts[] = {
    {ENDPOINT_HARDWARE_SUPPORT_VOLUME, "hwmask (0x%x) : HARDWARE_SUPPORT_VOLUME"},
    {ENDPOINT_HARDWARE_SUPPORT_MUTE, "hwmask (0x%x) : HARDWARE_SUPPORT_MUTE"},
    {ENDPOINT_HARDWARE_SUPPORT_METER, "hwmask (0x%x) : HARDWARE_SUPPORT_METER"},
};

void TraceFlags(DWORD flags, std::span<const FlagText> texts, const DeviceTrace& trace) {
  for (const FlagText& text : texts) {
    if ((flags & text.flag) != 0) trace.Info(text.format, flags);
  }
}

/// Why a name could not be read: a format for the error trace, and its argument.
struct NameFailure {
  const char* format;
  HRESULT result;
};

std::optional<NameFailure> ReadName(IMMDevice& device, std::wstring& name) {
  ComPtr<IPropertyStore> store;
  if (const HRESULT result = device.OpenPropertyStore(STGM_READ, store.Receive()); FAILED(result)) {
    return NameFailure{"IMMDevice::OpenPropertyStore failed, hr = 0x%08X", result};
  }
  ScopedPropVariant value;
  if (const HRESULT result = store->GetValue(kFriendlyNameKey, value.get()); FAILED(result)) {
    return NameFailure{"IPropertyStore::GetValue failed, hr = 0x%08X", result};
  }
  if (value->vt == VT_EMPTY) return NameFailure{"IPropertyStore::GetValue returned no value, hr = 0x%08X", E_FAIL};
  if (value->vt != VT_LPWSTR || value->pwszVal == nullptr) {
    return NameFailure{"IPropertyStore::GetValue returned unexpected type, hr = 0x%08X", E_UNEXPECTED};
  }
  name = value->pwszVal;
  return std::nullopt;
}

bool DescribeVolumeControl(IMMDevice& device, const DeviceTrace& trace) {
  ComPtr<IAudioEndpointVolume> volume;
  DWORD hardware = 0;
  if (FAILED(Activate(device, volume)) || FAILED(volume->QueryHardwareSupport(&hardware))) return false;
  TraceFlags(hardware, kHardwareTexts, trace);

  UINT channels = 0;
  if (FAILED(volume->GetChannelCount(&channels))) return false;
  trace.Info("#channels    : %u", channels);
  if ((hardware & ENDPOINT_HARDWARE_SUPPORT_VOLUME) == 0) return true;

  float min_db = 0;
  float max_db = 0;
  float increment_db = 0;
  if (FAILED(volume->GetVolumeRange(&min_db, &max_db, &increment_db))) return false;
  trace.Info("volume range : %4.2f (min), %4.2f (max), %4.2f (inc) [dB]", min_db, max_db, increment_db);
  trace.Info("#intervals   : %d", increment_db > 0 ? static_cast<int>((max_db - min_db) / increment_db) : 0);

  UINT step = 0;
  UINT steps = 0;
  if (FAILED(volume->GetVolumeStepInfo(&step, &steps))) return false;
  trace.Info("volume steps : %d (nStep), %d (nStepCount)", step, steps);
  return true;
}

bool DescribeEndpoint(IMMDevice& device, DeviceIdNameMap& active, const DeviceTrace& trace) {
  const std::optional<std::wstring> id = ReadEndpointId(device);
  if (!id) return false;
  trace.Info("ID string    : %s", WideToUtf8(*id).c_str());

  const std::optional<std::wstring> name = ReadFriendlyName(device);
  if (!name) return false;
  trace.Info("friendly name: \"%s\"", WideToUtf8(*name).c_str());

  DWORD state = 0;
  if (FAILED(device.GetState(&state))) return false;
  TraceFlags(state, kStateTexts, trace);
  if ((state & DEVICE_STATE_ACTIVE) == 0) return true;

  active.Insert(*id, *name);
  return DescribeVolumeControl(device, trace);
}

}  // namespace

HRESULT CreateEnumerator(ComPtr<IMMDeviceEnumerator>& enumerator) {
  return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                          enumerator.ReceiveVoid());
}

std::optional<std::wstring> ReadEndpointId(IMMDevice& device) {
  TaskMemory<wchar_t> id;
  if (FAILED(device.GetId(id.Receive())) || id.get() == nullptr) return std::nullopt;
  return id.get();
}

std::optional<std::wstring> ReadFriendlyName(IMMDevice& device) {
  std::wstring name;
  if (ReadName(device, name)) return std::nullopt;
  return name;
}

std::wstring GetDeviceID(IMMDevice& device, const DeviceTrace& trace) {
  trace.Info("vozerididozirar::AudioDeviceWindowsCore::_GetDeviceID");
  return ReadEndpointId(device).value_or(kNotAvailable).substr(0, MAX_PATH - 1);
}

std::wstring GetDeviceName(IMMDevice& device, const DeviceTrace& trace) {
  trace.Info("vozerididozirar::AudioDeviceWindowsCore::_GetDeviceName");
  std::wstring name = kNotAvailable;
  if (const std::optional<NameFailure> failure = ReadName(device, name)) trace.Error(failure->format, failure->result);
  return name.substr(0, MAX_PATH - 1);
}

int32_t EnumerateEndpointDevicesAll(IMMDeviceEnumerator& enumerator, EDataFlow flow, DeviceIdNameMap& active,
                                    const DeviceTrace& trace) {
  trace.Info("vozerididozirar::AudioDeviceWindowsCore::_EnumerateEndpointDevicesAll");
  constexpr DWORD kPresent = DEVICE_STATE_ACTIVE | DEVICE_STATE_DISABLED | DEVICE_STATE_UNPLUGGED;
  ComPtr<IMMDeviceCollection> endpoints;
  UINT count = 0;
  HRESULT result = enumerator.EnumAudioEndpoints(flow, kPresent, endpoints.Receive());
  if (SUCCEEDED(result)) result = endpoints->GetCount(&count);
  if (FAILED(result)) return CheckHResult(trace, result);

  trace.Info(flow == eRender ? "#rendering endpoint devices (counting all): %u"
                             : "#capturing endpoint devices (counting all): %u",
             count);
  for (UINT i = 0; i < count; ++i) {
    trace.Info("Endpoint %d:", i);
    ComPtr<IMMDevice> device;
    if (FAILED(endpoints->Item(i, device.Receive())) || !DescribeEndpoint(*device, active, trace)) {
      trace.Info("Error when logging device information");
    }
  }
  return 0;
}

}  // namespace vozerididozirar
