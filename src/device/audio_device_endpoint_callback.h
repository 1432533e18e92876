#pragma once

#include <atomic>
#include <cstdint>

#include "device/audio_device_notify.h"

namespace vozerididozirar {

/// Passes a device's events on to the engine, on the caller's thread. Without a target they are dropped.
class AudioDeviceEndpointCallback {
 public:
  virtual ~AudioDeviceEndpointCallback() = default;

  virtual void OnRecordingDevicePlugout();
  virtual void OnRenderingDevicePlugout();
  virtual void OnSystemDefaultRenderDeviceRefresh();
  virtual void OnDeviceRefresh();
  virtual void OnCaptureError(int32_t code);
  virtual void OnRenderError(int32_t code);

  /// An event that is under way may still reach the old target, so that must live until the device is terminated.
  int32_t SetNotifyTarget(IAudioDeviceNotify* target);
  void SetId(int32_t id) { id_ = id; }
  int32_t id() const { return id_; }

 private:
  std::atomic<IAudioDeviceNotify*> target_ = nullptr;
  int32_t id_ = -1;
};

}  // namespace vozerididozirar
