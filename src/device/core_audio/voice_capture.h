#pragma once

#include <windows.h>

#include <propsys.h>

#include <atomic>
#include <cstdint>
#include <span>

#include "device/core_audio/com.h"
#include "device/core_audio/endpoint_selector.h"
#include "device/device_trace.h"

// Not included, because their header cannot follow <audioclient.h> with every toolchain.
struct IMediaBuffer;
struct IMediaObject;

namespace vozerididozirar {

/// The system's voice-capture object, which records the microphone itself and cancels the speaker's echo. It gives
/// 16-bit mono. Used under the device lock, but for `enabled`. Failures are traced unless an HRESULT is given.
class VoiceCapture {
 public:
  static constexpr uint32_t kRateHz = 16000;
  static constexpr uint32_t kFrameBytes = sizeof(int16_t);

  /// What a poll gave: at most 10 ms, valid until Consume.
  struct Output {
    std::span<const BYTE> bytes;
    bool more_waiting = false;
  };

  /// Makes the object, if the system has it.
  explicit VoiceCapture(const DeviceTrace& trace);
  ~VoiceCapture();

  /// -1 without the object.
  int32_t Enable(bool enable);
  bool enabled() const { return enabled_; }

  /// Sets the modes, and names the two selected endpoints.
  int32_t ConfigureVoiceCaptureDmo(const EndpointSelector& microphones, const EndpointSelector& speakers);
  HRESULT SetOutputType();
  HRESULT AllocateResources();
  /// 0 when none are allocated.
  int32_t FreeResources();

  HRESULT Poll(Output& output);
  HRESULT Consume();

 private:
  int32_t SetDmoBoolProperty(IPropertyStore& store, DWORD id, bool value) const;
  int32_t SetDmoIntProperty(IPropertyStore& store, DWORD id, int32_t value) const;

  const DeviceTrace trace_;
  ComPtr<IMediaObject> dmo_;
  ComPtr<IMediaBuffer> media_buffer_;
  std::atomic<bool> enabled_ = false;
  bool allocated_ = false;
};

}  // namespace vozerididozirar
