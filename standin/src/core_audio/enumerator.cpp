#include <audiopolicy.h>
#include <devicetopology.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include "core_audio/activation.h"

namespace standin::core_audio {
namespace {

using com::Call;
using com::Give;
using sound::EndpointPtr;

constexpr PROPERTYKEY kFriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}},
                                       14};

class PropertyStore final : public com::Object<IPropertyStore> {
 public:
  PropertyStore(std::wstring name, bool name_is_a_number)
      : name_(std::move(name)), name_is_a_number_(name_is_a_number) {}

  // A property that is not there is an empty value, not a failure. A number in place of the name also leaves the
  // text pointer set, as the union of a real value would: only the type tells them apart.
  HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
    return Call("IPropertyStore::GetValue", [&] {
      PropVariantInit(value);
      if (key.fmtid != kFriendlyName.fmtid || key.pid != kFriendlyName.pid || name_.empty()) return S_OK;
      if (name_is_a_number_) {
        static wchar_t kNumberAsText[] = L"(a number)";
        value->vt = VT_I4;
        value->lVal = 1;
        value->pwszVal = kNumberAsText;
        return S_OK;
      }
      value->vt = VT_LPWSTR;
      return com::GiveText(&value->pwszVal, name_);
    });
  }

  HRESULT SetValue(const PROPERTYKEY& /*key*/, const PROPVARIANT& /*value*/) override { return E_ACCESSDENIED; }

 private:
  const std::wstring name_;
  const bool name_is_a_number_;
};

class Device final : public com::Object<IMMDevice, IMMEndpoint> {
 public:
  explicit Device(EndpointPtr endpoint) : endpoint_(std::move(endpoint)) {}

  HRESULT Activate(REFIID iid, DWORD /*context*/, PROPVARIANT* /*parameters*/, void** object) override {
    return Call("IMMDevice::Activate", [&] {
      if (!endpoint_->active()) return AUDCLNT_E_DEVICE_INVALIDATED;
      if (iid == IAudioClient::kId) return NewAudioClient(endpoint_, object);
      if (iid == IAudioEndpointVolume::kId) return NewEndpointVolume(endpoint_, object);
      if (iid == IAudioSessionManager::kId) return NewSessionManager(endpoint_, object);
      if (iid == IDeviceTopology::kId) return NewDeviceTopology(endpoint_, object);
      return E_NOINTERFACE;
    });
  }

  HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) override {
    return Call("IMMDevice::OpenPropertyStore", [&] {
      return access == STGM_READ
                 ? com::Make<PropertyStore>(store, endpoint_->config().name, endpoint_->config().name_is_a_number)
                 : E_ACCESSDENIED;
    });
  }

  HRESULT GetId(LPWSTR* id) override {
    return Call("IMMDevice::GetId", [&] { return com::GiveText(id, endpoint_->id()); });
  }

  HRESULT GetState(DWORD* state) override {
    return Call("IMMDevice::GetState", [&] { return Give(state, static_cast<DWORD>(endpoint_->config().state)); });
  }

  HRESULT GetDataFlow(EDataFlow* flow) override {
    return Call("IMMEndpoint::GetDataFlow", [&] { return Give(flow, sound::DataFlowOf(endpoint_->config().flow)); });
  }

 private:
  const EndpointPtr endpoint_;
};

class DeviceCollection final : public com::Object<IMMDeviceCollection> {
 public:
  DeviceCollection(EDataFlow flow, DWORD states) {
    for (const EndpointPtr& endpoint : sound::AllEndpoints()) {
      const EndpointConfig& config = endpoint->config();
      const bool flow_matches = flow == eAll || flow == sound::DataFlowOf(config.flow);
      if (flow_matches && (static_cast<DWORD>(config.state) & states) != 0) endpoints_.push_back(endpoint);
    }
  }

  HRESULT GetCount(UINT* count) override {
    return Call("IMMDeviceCollection::GetCount", [&] { return Give(count, static_cast<UINT>(endpoints_.size())); });
  }

  HRESULT Item(UINT index, IMMDevice** device) override {
    return Call("IMMDeviceCollection::Item", [&] {
      return index < endpoints_.size() ? com::Make<Device>(device, endpoints_[index]) : E_INVALIDARG;
    });
  }

 private:
  std::vector<EndpointPtr> endpoints_;
};

class Enumerator final : public com::Object<IMMDeviceEnumerator> {
 public:
  HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD states, IMMDeviceCollection** devices) override {
    return Call("IMMDeviceEnumerator::EnumAudioEndpoints",
                [&] { return com::Make<DeviceCollection>(devices, flow, states); });
  }

  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
    return Call("IMMDeviceEnumerator::GetDefaultAudioEndpoint", [&] {
      if (flow == eAll) return E_INVALIDARG;
      const EndpointPtr endpoint =
          sound::DefaultEndpoint(flow == eRender ? Flow::kRender : Flow::kCapture, static_cast<Role>(role));
      return endpoint ? com::Make<Device>(device, endpoint) : E_NOTFOUND;
    });
  }

  HRESULT GetDevice(LPCWSTR id, IMMDevice** device) override {
    return Call("IMMDeviceEnumerator::GetDevice", [&] {
      if (id == nullptr) return E_POINTER;
      for (const EndpointPtr& endpoint : sound::AllEndpoints()) {
        if (endpoint->id() == id) return com::Make<Device>(device, endpoint);
      }
      return E_NOTFOUND;
    });
  }

  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    const HRESULT result = Call("IMMDeviceEnumerator::RegisterEndpointNotificationCallback",
                                [&] { return client == nullptr ? E_POINTER : S_OK; });
    if (SUCCEEDED(result)) sound::AddListener(client);
    return result;
  }

  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    return sound::RemoveListener(client) ? S_OK : E_NOTFOUND;
  }
};

const com::Class kEnumeratorClass(MMDeviceEnumerator::kId, [](REFIID iid, void** object) {
  return iid == IMMDeviceEnumerator::kId ? com::MakeAs<Enumerator, IMMDeviceEnumerator>(object) : E_NOINTERFACE;
});

}  // namespace
}  // namespace standin::core_audio
