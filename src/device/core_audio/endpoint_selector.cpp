#include "device/core_audio/endpoint_selector.h"

#include <algorithm>

#include "device/core_audio/endpoint.h"
#include "system/text.h"

namespace vozerididozirar {
namespace {

bool IsUtf8Continuation(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

int16_t EndpointSelector::Count() { return RefreshDeviceList() == 0 ? DeviceListCount() : int16_t{-1}; }

int32_t EndpointSelector::GetName(uint16_t index, char* name, char* id) {
  const int16_t count = Count();
  const bool of_default = index == kDefaultCommunicationIndex;
  if (of_default) {
    trace_.Info("Default Communication endpoint device will be used");
    index = 0;
  }
  if (index >= count || name == nullptr) return -1;

  std::fill_n(name, kDeviceTextBytes, '\0');
  if (id != nullptr) std::fill_n(id, kDeviceTextBytes, '\0');

  const auto wide_name = of_default ? GetDefaultDeviceName(eCommunications) : GetListDeviceName(index);
  if (wide_name) CopyAsUtf8(*wide_name, name);
  const auto wide_id = of_default ? GetDefaultDeviceID(eCommunications) : GetListDeviceID(index);
  if (!wide_id) return -1;
  if (id != nullptr) CopyAsUtf8(*wide_id, id);
  return 0;
}

int32_t EndpointSelector::Select(const Selection& selection) {
  if (const auto* index = std::get_if<uint16_t>(&selection)) {
    const int16_t count = Count();
    if (*index >= count) return trace_.Fail("device index is out of range [0,%u]", count - 1);
    device_ = ItemOf(list_, *index);
  } else {
    RefreshDeviceList();
    device_ = OpenByRoleOrId(selection);
  }
  if (!device_) return -1;
  selection_ = selection;
  return 0;
}

int32_t EndpointSelector::Reopen() {
  if (!device_) return -1;
  if (const auto* index = std::get_if<uint16_t>(&selection_)) {
    if (*index >= Count()) return trace_.Fail("current device selection is invalid => unable to initialize");
    device_ = ListDeviceAt(*index);
  } else {
    device_ = OpenByRoleOrId(selection_);
  }
  if (device_) return 0;
  return trace_.Fail(flow_ == eRender ? "failed to initialize the rendering enpoint device"
                                      : "failed to initialize the capturing enpoint device");
}

void EndpointSelector::Release() {
  list_.Reset();
  device_.Reset();
}

void EndpointSelector::TraceSelectedName() const {
  trace_.Info("friendly name: \"%s\"", WideToUtf8(GetDeviceName(*device_, trace_)).c_str());
}

ComPtr<IMMDevice> EndpointSelector::GetDefaultDevice(ERole role) const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_GetDefaultDevice");
  ComPtr<IMMDevice> device;
  CheckHResult(trace_, enumerator_ ? enumerator_->GetDefaultAudioEndpoint(flow_, role, device.Receive()) : E_POINTER);
  return device;
}

std::optional<uint32_t> EndpointSelector::GetDefaultDeviceIndex(ERole role) const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_GetDefaultDeviceIndex");
  const std::optional<std::wstring> id = GetDefaultDeviceID(role);
  return id ? GetDeviceIndex(*id) : std::nullopt;
}

std::optional<uint32_t> EndpointSelector::GetDeviceIndex(const std::wstring& id) const {
  if (!list_) {
    trace_.Error("Device collection not valid");
    return std::nullopt;
  }
  UINT count = 0;
  if (CheckHResult(trace_, list_->GetCount(&count)) != 0) return std::nullopt;
  for (UINT i = 0; i < count; ++i) {
    const ComPtr<IMMDevice> device = ItemOf(list_, i);
    if (!device) return std::nullopt;
    if (GetDeviceID(*device, trace_) == id) return i;
  }
  trace_.Error("Unable to find collection index for default device");
  return std::nullopt;
}

int32_t EndpointSelector::RefreshDeviceList() {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_RefreshDeviceList");
  ComPtr<IMMDeviceCollection> list = EnumerateActive();
  if (!list) return -1;
  list_ = std::move(list);
  return 0;
}

int16_t EndpointSelector::DeviceListCount() const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_DeviceListCount");
  UINT count = 0;
  if (list_ && CheckHResult(trace_, list_->GetCount(&count)) != 0) return -1;
  return static_cast<int16_t>(count);
}

std::optional<std::wstring> EndpointSelector::GetListDeviceName(uint32_t index) const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_GetListDeviceName");
  const ComPtr<IMMDevice> device = ItemOf(list_, index);
  return device ? std::optional(GetDeviceName(*device, trace_)) : std::nullopt;
}

std::optional<std::wstring> EndpointSelector::GetListDeviceID(uint32_t index) const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_GetListDeviceID");
  const ComPtr<IMMDevice> device = ItemOf(list_, index);
  return device ? std::optional(GetDeviceID(*device, trace_)) : std::nullopt;
}

std::optional<std::wstring> EndpointSelector::GetDefaultDeviceName(ERole role) const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_GetDefaultDeviceName");
  const ComPtr<IMMDevice> device = GetDefaultDevice(role);
  return device ? std::optional(GetDeviceName(*device, trace_)) : std::nullopt;
}

std::optional<std::wstring> EndpointSelector::GetDefaultDeviceID(ERole role) const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_GetDefaultDeviceID");
  const ComPtr<IMMDevice> device = GetDefaultDevice(role);
  return device ? std::optional(GetDeviceID(*device, trace_)) : std::nullopt;
}

ComPtr<IMMDeviceCollection> EndpointSelector::EnumerateActive() const {
  ComPtr<IMMDeviceCollection> list;
  CheckHResult(trace_,
               enumerator_ ? enumerator_->EnumAudioEndpoints(flow_, DEVICE_STATE_ACTIVE, list.Receive()) : E_POINTER);
  return list;
}

ComPtr<IMMDevice> EndpointSelector::ItemOf(const ComPtr<IMMDeviceCollection>& list, uint32_t index) const {
  ComPtr<IMMDevice> device;
  if (list) CheckHResult(trace_, list->Item(index, device.Receive()));
  return device;
}

ComPtr<IMMDevice> EndpointSelector::ListDeviceAt(uint32_t index) const {
  trace_.Info("vozerididozirar::AudioDeviceWindowsCore::_ListDeviceAt");
  return ItemOf(EnumerateActive(), index);
}

ComPtr<IMMDevice> EndpointSelector::OpenByRoleOrId(const Selection& selection) const {
  if (const auto* role = std::get_if<DefaultDeviceRole>(&selection)) return GetDefaultDevice(ToSystemRole(*role));
  const wchar_t* id = std::get<std::wstring>(selection).c_str();
  ComPtr<IMMDevice> device;
  CheckHResult(trace_, enumerator_ ? enumerator_->GetDevice(id, device.Receive()) : E_POINTER);
  return device;
}

void EndpointSelector::CopyAsUtf8(const std::wstring& text, char* buffer) const {
  if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, kDeviceTextBytes, nullptr, nullptr) != 0) return;
  trace_.Error("WideCharToMultiByte(CP_UTF8) failed with error code %d", GetLastError());

  // The start of a long name still tells the user which device it is.
  const std::string whole = WideToUtf8(text);
  size_t length = std::min(whole.size(), kDeviceTextBytes - 1);
  while (length > 0 && IsUtf8Continuation(whole[length])) --length;
  std::fill(std::copy_n(whole.data(), length, buffer), buffer + kDeviceTextBytes, '\0');
}

}  // namespace vozerididozirar
