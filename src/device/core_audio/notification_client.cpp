#include "device/core_audio/notification_client.h"

#include "device/core_audio/com.h"
#include "device/core_audio/endpoint.h"
#include "system/text.h"

namespace vozerididozirar {
namespace {

const wchar_t* IdOrPlaceholder(LPCWSTR id) { return id != nullptr ? id : L"NULL ID"; }

const char* StateName(DWORD state) {
  switch (state) {
    case DEVICE_STATE_ACTIVE:
      return "ACTIVE";
    case DEVICE_STATE_DISABLED:
      return "DISABLED";
    case DEVICE_STATE_NOTPRESENT:
      return "NOTPRESENT";
    case DEVICE_STATE_UNPLUGGED:
      return "UNPLUGGED";
    default:
      return "?????";
  }
}

}  // namespace

CMMNotificationClient::CMMNotificationClient(IMMDeviceEnumerator& enumerator, int32_t id, DeviceIdNameMap& capture_map,
                                             DeviceIdNameMap& render_map, AudioDeviceEndpointCallback& callback)
    : trace_(id), enumerator_(enumerator), capture_map_(capture_map), render_map_(render_map), callback_(callback) {}

HRESULT CMMNotificationClient::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != __uuidof(IUnknown) && iid != __uuidof(IMMNotificationClient)) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IMMNotificationClient*>(this);
  return S_OK;
}

ULONG CMMNotificationClient::AddRef() { return static_cast<ULONG>(references_.Increment()); }

ULONG CMMNotificationClient::Release() {
  const int32_t left = references_.Decrement();
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CMMNotificationClient::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
  const CriticalSectionGuard guard(*lock_);
  if (state == DEVICE_STATE_ACTIVE) {
    UpdateDeviceMaps(ReadEndpointInfo(id), Change::kAdded);
  } else if (state == DEVICE_STATE_DISABLED || state == DEVICE_STATE_NOTPRESENT || state == DEVICE_STATE_UNPLUGGED) {
    UpdateDeviceMaps({IdOrPlaceholder(id)}, Change::kRemoved);
  }
  trace_.Info("  -->New device state is DEVICE_STATE_%s (0x%8.8x)\n", StateName(state), state);
  return S_OK;
}

HRESULT CMMNotificationClient::OnDeviceAdded(LPCWSTR id) {
  const CriticalSectionGuard guard(*lock_);
  const EndpointInfo endpoint = ReadEndpointInfo(id);
  UpdateDeviceMaps(endpoint, Change::kAdded);
  trace_.Info("  -->Added device, name: %s, id: %s\n", WideToUtf8(endpoint.name).c_str(),
              WideToUtf8(endpoint.id).c_str());
  return S_OK;
}

HRESULT CMMNotificationClient::OnDeviceRemoved(LPCWSTR id) {
  const CriticalSectionGuard guard(*lock_);
  UpdateDeviceMaps({IdOrPlaceholder(id)}, Change::kRemoved);
  trace_.Info("  -->Removed device, id: %s\n", WideToUtf8(id).c_str());
  return S_OK;
}

// One change arrives once for each role; only the first call of the series finds anything to do.
HRESULT CMMNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole /*role*/, LPCWSTR id) {
  const CriticalSectionGuard guard(*lock_);
  if (flow == eRender) OnDefaultRenderChanged(id);
  if (flow == eCapture) OnDefaultCaptureChanged(id);
  return S_OK;
}

HRESULT CMMNotificationClient::OnPropertyValueChanged(LPCWSTR /*id*/, PROPERTYKEY /*key*/) { return S_OK; }

void CMMNotificationClient::SetSelectedRenderId(const std::wstring& id) {
  const CriticalSectionGuard guard(*lock_);
  selected_render_id_ = id;
}

void CMMNotificationClient::SetSelectedCaptureId(const std::wstring& id) {
  const CriticalSectionGuard guard(*lock_);
  selected_capture_id_ = id;
}

void CMMNotificationClient::SetDefaultRenderId(const std::wstring& id) {
  const CriticalSectionGuard guard(*lock_);
  default_render_id_ = id;
}

// Here and below, the first endpoint of a direction is announced as a plug-out: that is the event on which the engine
// selects its devices afresh.
void CMMNotificationClient::OnDefaultRenderChanged(LPCWSTR id) {
  if (id == nullptr) {
    default_render_id_.clear();
  } else {
    if (id == default_render_id_) return;
    if (default_render_id_.empty()) callback_.OnRenderingDevicePlugout();
    default_render_id_ = id;
  }
  callback_.OnSystemDefaultRenderDeviceRefresh();
}

void CMMNotificationClient::OnDefaultCaptureChanged(LPCWSTR id) {
  if (id == nullptr) {
    selected_capture_id_.clear();
  } else if (selected_capture_id_.empty()) {
    selected_capture_id_ = id;
    callback_.OnRecordingDevicePlugout();
  }
}

CMMNotificationClient::EndpointInfo CMMNotificationClient::ReadEndpointInfo(LPCWSTR id) const {
  const ScopedCom com = ScopedCom::Apartment();
  EndpointInfo info{IdOrPlaceholder(id), L"null device"};
  ComPtr<IMMDevice> device;
  if (id == nullptr || FAILED(enumerator_.GetDevice(id, device.Receive()))) return info;

  // The flow is read even without a name, or a nameless microphone would be listed among the speakers.
  info.name = ReadFriendlyName(*device).value_or(info.name);
  ComPtr<IMMEndpoint> endpoint;
  if (SUCCEEDED(device.As(endpoint))) endpoint->GetDataFlow(&info.flow);
  return info;
}

void CMMNotificationClient::UpdateDeviceMaps(const EndpointInfo& endpoint, Change change) {
  if (change == Change::kAdded) {
    if (endpoint.flow == eCapture) capture_map_.Insert(endpoint.id, endpoint.name);
    if (endpoint.flow == eRender) render_map_.Insert(endpoint.id, endpoint.name);
  } else {
    if (endpoint.id == selected_capture_id_) callback_.OnRecordingDevicePlugout();
    if (endpoint.id == selected_render_id_) callback_.OnRenderingDevicePlugout();
    capture_map_.Erase(endpoint.id);
    render_map_.Erase(endpoint.id);
  }
  callback_.OnDeviceRefresh();
}

}  // namespace vozerididozirar
