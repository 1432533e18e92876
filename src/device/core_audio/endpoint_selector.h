#pragma once

#include <windows.h>

#include <mmdeviceapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "device/audio_device_types.h"
#include "device/core_audio/com.h"
#include "device/device_trace.h"

namespace vozerididozirar {

/// The active endpoints of one direction, and the one that is selected. Used under the device lock.
/// Results are 0 or -1 unless stated, and failures are traced.
class EndpointSelector {
 public:
  /// How an endpoint is asked for: by role, by index in the list or by id.
  using Selection = std::variant<DefaultDeviceRole, uint16_t, std::wstring>;

  /// `enumerator` is not owned; without one everything fails.
  EndpointSelector(EDataFlow flow, IMMDeviceEnumerator* enumerator, DeviceTrace trace)
      : flow_(flow), enumerator_(enumerator), trace_(trace) {}

  /// Reads the list afresh and gives its length, or -1.
  int16_t Count();
  /// See AudioDeviceModule::GetPlayoutDeviceName. A text too long for its buffer is cut between two characters.
  int32_t GetName(uint16_t index, char* name, char* id);

  /// Unless the index is out of range, a failure leaves no endpoint selected.
  int32_t Select(const Selection& selection);
  /// Takes the endpoint again the way it was selected, so that a role follows the system's default.
  int32_t Reopen();
  /// Lets go of the list and the endpoint.
  void Release();

  /// The selected endpoint, or null.
  IMMDevice* device() const { return device_.get(); }
  const Selection& selection() const { return selection_; }
  void TraceSelectedName() const;

  /// Null when the role has no endpoint.
  ComPtr<IMMDevice> GetDefaultDevice(ERole role) const;
  /// The position in the list, as it was last read, of a role's endpoint or of the one with an id.
  std::optional<uint32_t> GetDefaultDeviceIndex(ERole role) const;
  std::optional<uint32_t> GetDeviceIndex(const std::wstring& id) const;

  static ERole ToSystemRole(DefaultDeviceRole role) { return role == kDefaultDevice ? eConsole : eCommunications; }

 private:
  int32_t RefreshDeviceList();
  int16_t DeviceListCount() const;
  std::optional<std::wstring> GetListDeviceName(uint32_t index) const;
  std::optional<std::wstring> GetListDeviceID(uint32_t index) const;
  std::optional<std::wstring> GetDefaultDeviceName(ERole role) const;
  std::optional<std::wstring> GetDefaultDeviceID(ERole role) const;

  ComPtr<IMMDeviceCollection> EnumerateActive() const;
  ComPtr<IMMDevice> ItemOf(const ComPtr<IMMDeviceCollection>& list, uint32_t index) const;
  ComPtr<IMMDevice> ListDeviceAt(uint32_t index) const;
  ComPtr<IMMDevice> OpenByRoleOrId(const Selection& selection) const;
  void CopyAsUtf8(const std::wstring& text, char* buffer) const;

  const EDataFlow flow_;
  IMMDeviceEnumerator* const enumerator_;
  const DeviceTrace trace_;
  ComPtr<IMMDeviceCollection> list_;
  ComPtr<IMMDevice> device_;
  Selection selection_ = kDefaultCommunicationDevice;
};

}  // namespace vozerididozirar
