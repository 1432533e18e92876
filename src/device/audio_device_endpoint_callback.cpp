#include "device/audio_device_endpoint_callback.h"

namespace vozerididozirar {

void AudioDeviceEndpointCallback::OnRecordingDevicePlugout() {
  if (IAudioDeviceNotify* target = target_) target->OnRecordingDevicePlugout();
}

void AudioDeviceEndpointCallback::OnRenderingDevicePlugout() {
  if (IAudioDeviceNotify* target = target_) target->OnRenderingDevicePlugout();
}

void AudioDeviceEndpointCallback::OnSystemDefaultRenderDeviceRefresh() {
  if (IAudioDeviceNotify* target = target_) target->OnSystemDefaultRenderDeviceRefresh();
}

void AudioDeviceEndpointCallback::OnDeviceRefresh() {
  if (IAudioDeviceNotify* target = target_) target->OnDeviceRefresh();
}

void AudioDeviceEndpointCallback::OnCaptureError(int32_t code) {
  IAudioDeviceNotify* target = target_;
  if (target == nullptr) return;
  if (code == kStreamPermissionRefused) {
    target->OnRecordPermission(false);
  } else {
    target->OnCaptureError(code);
  }
}

void AudioDeviceEndpointCallback::OnRenderError(int32_t code) {
  if (IAudioDeviceNotify* target = target_) target->OnRenderError(code);
}

int32_t AudioDeviceEndpointCallback::SetNotifyTarget(IAudioDeviceNotify* target) {
  target_ = target;
  return 0;
}

}  // namespace vozerididozirar
