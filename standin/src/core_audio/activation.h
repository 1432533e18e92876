// What IMMDevice::Activate makes. Called under the kernel's lock.
#pragma once

#include <audioclient.h>

#include "com/com.h"
#include "sound/machine.h"

namespace standin::core_audio {

HRESULT NewAudioClient(const sound::EndpointPtr& endpoint, void** object);
HRESULT NewEndpointVolume(const sound::EndpointPtr& endpoint, void** object);
HRESULT NewSessionManager(const sound::EndpointPtr& endpoint, void** object);
HRESULT NewDeviceTopology(const sound::EndpointPtr& endpoint, void** object);

/// An object that was activated on an endpoint, and works until that is unplugged.
template <typename... Interfaces>
class EndpointObject : public com::Object<Interfaces...> {
 public:
  explicit EndpointObject(sound::EndpointPtr endpoint) : endpoint_(std::move(endpoint)) {}

 protected:
  HRESULT Call(std::string_view name, const auto& body) const {
    return com::Call(name, [&] { return endpoint_->active() ? body() : AUDCLNT_E_DEVICE_INVALIDATED; });
  }

  const sound::EndpointPtr endpoint_;
};

}  // namespace standin::core_audio
