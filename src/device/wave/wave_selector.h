#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/device_id_name_map.h"
#include "device/wave/wave_port.h"

namespace vozerididozirar {

/// The wave devices of one direction, and the one that is selected. A device's id is its index in decimal.
/// Results are 0 or -1, and failures are traced. The selection is used under the device lock.
class WaveSelector {
 public:
  WaveSelector(const WaveApi& api, DeviceTrace trace) : api_(api), trace_(trace) {}

  int16_t Count() const { return static_cast<int16_t>(api_.count()); }
  /// See AudioDeviceModule::GetPlayoutDeviceName. The id given here is the driver's, or else the name again.
  int32_t GetName(uint16_t index, char* name, char* id) const;
  /// Describes every device in the log, and enters it in the map.
  void Enumerate();
  DeviceIdNameMap* map() { return &map_; }

  int32_t Select(const WaveSelection& selection);
  /// `caller` names the operation in the log.
  int32_t SelectById(const wchar_t* id, const char* caller);
  void Forget() { specified_ = false; }
  bool specified() const { return specified_; }
  const WaveSelection& selection() const { return selection_; }

 private:
  void TraceCaps(UINT index, const WaveCaps& caps) const;
  std::optional<std::wstring> ReadInstanceId(UINT index, int& conversion) const;
  void CopyAsUtf8(const std::wstring& text, char* buffer, int conversion) const;

  const WaveApi& api_;
  const DeviceTrace trace_;
  const WavePort errors_{api_, trace_};  // Never opened: it only reports.
  DeviceIdNameMap map_;
  WaveSelection selection_ = kDefaultDevice;
  bool specified_ = false;
};

}  // namespace vozerididozirar
