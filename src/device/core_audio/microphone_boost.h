#pragma once

#include <windows.h>

#include <devicetopology.h>
#include <mmdeviceapi.h>

#include <cstdint>

#include "device/core_audio/com.h"
#include "device/device_trace.h"

namespace vozerididozirar {

/// The boost control of a microphone. No endpoint interface offers it, so it is found by name among the parts of the
/// sound card's topology. Used under the device lock.
class MicrophoneBoost {
 public:
  explicit MicrophoneBoost(DeviceTrace trace) : trace_(trace) {}

  /// 0 when the topology could be walked, whether or not it has a boost.
  int32_t Find(IMMDevice& microphone);
  bool found() const { return found_; }

  /// On is half the control's span in dB, off its minimum. -1 unless the last Find found one.
  int32_t Set(bool on);
  /// What was last set here; the user may have moved the control since.
  bool on() const { return on_; }

  void Reset();

 private:
  HRESULT FindBoostPart(IPart& part, bool follow_outgoing, bool cross_connector);
  HRESULT AdoptIfBoost(IPart& part);
  HRESULT WalkNeighbours(IPart& part, bool follow_outgoing);
  HRESULT WalkAcrossConnector(IPart& part, bool follow_outgoing);
  /// Traces a failure with `format`, which takes `args` and then the result. Gives the result back.
  HRESULT Traced(HRESULT result, const char* format, auto... args) const;

  const DeviceTrace trace_;
  ComPtr<IAudioVolumeLevel> control_;
  bool found_ = false;
  bool on_ = false;
};

}  // namespace vozerididozirar
