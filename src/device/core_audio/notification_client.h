#pragma once

#include <windows.h>

#include <mmdeviceapi.h>

#include <memory>
#include <string>

#include "device/audio_device_endpoint_callback.h"
#include "device/device_id_name_map.h"
#include "device/device_trace.h"
#include "system/atomic_int32.h"
#include "system/critical_section.h"

namespace vozerididozirar {

/// Hears the system's endpoint notifications, on a thread of the system's: keeps the device maps current, and tells
/// the endpoint callback what concerns the endpoints in use. The callback is called under this object's lock.
class CMMNotificationClient final : public IMMNotificationClient {
 public:
  /// Starts with one reference. Nothing given here is owned; it must outlive the registration.
  CMMNotificationClient(IMMDeviceEnumerator& enumerator, int32_t id, DeviceIdNameMap& capture_map,
                        DeviceIdNameMap& render_map, AudioDeviceEndpointCallback& callback);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, PROPERTYKEY key) override;

  void SetSelectedRenderId(const std::wstring& id);
  void SetSelectedCaptureId(const std::wstring& id);
  void SetDefaultRenderId(const std::wstring& id);

 private:
  struct EndpointInfo {
    std::wstring id;
    std::wstring name{};
    EDataFlow flow = eRender;
  };
  enum class Change { kAdded, kRemoved };

  ~CMMNotificationClient() = default;

  void OnDefaultRenderChanged(LPCWSTR id);
  void OnDefaultCaptureChanged(LPCWSTR id);
  EndpointInfo ReadEndpointInfo(LPCWSTR id) const;
  void UpdateDeviceMaps(const EndpointInfo& endpoint, Change change);

  AtomicInt32 references_{1};
  const DeviceTrace trace_;
  IMMDeviceEnumerator& enumerator_;
  DeviceIdNameMap& capture_map_;
  DeviceIdNameMap& render_map_;
  AudioDeviceEndpointCallback& callback_;

  const std::unique_ptr<CriticalSectionWrapper> lock_ = CriticalSectionWrapper::NewCriticalSection();
  std::wstring selected_render_id_;
  std::wstring selected_capture_id_;
  std::wstring default_render_id_;
};

}  // namespace vozerididozirar
