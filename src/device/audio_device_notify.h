#pragma once

#include <cstdint>

namespace vozerididozirar {

/// How the opening of a stream went: the argument of OnCaptureError and OnRenderError.
enum StreamOpenCode : int32_t {
  kStreamReady = 0,  ///< Not an error: success is reported the same way.
  kStreamNoPerformanceCounter = -1,
  kStreamNoEndpointSelected = -2,
  kStreamOpenFailed = -3,
  kStreamPermissionRefused = -5,  ///< Reaches the listener as OnRecordPermission(false).
  kStreamNoEndpoint = -6,         ///< The system has no endpoint of that direction.
};

/// Hears device events. An AudioTransport that also implements this interface is given them once it is registered.
/// Called on the system's notification thread, or on the thread that opens a stream, with device-layer locks held:
/// record the event and return, and do not call the device module from here.
class IAudioDeviceNotify {
 public:
  virtual void OnBluetoothPlug(bool plugged) = 0;
  virtual void OnHeadsetPlug(bool plugged) = 0;
  virtual void OnReceivePhoneCall(bool in_call) = 0;
  virtual void OnCaptureError(int32_t code) = 0;  ///< `code` is a StreamOpenCode.
  virtual void OnRenderError(int32_t code) = 0;   ///< `code` is a StreamOpenCode.
  virtual void OnRecordPermission(bool granted) = 0;
  /// The capture endpoint in use is gone, or one has appeared where there was none.
  virtual void OnRecordingDevicePlugout() = 0;
  /// The render endpoint in use is gone, or one has appeared where there was none.
  virtual void OnRenderingDevicePlugout() = 0;
  virtual void OnSystemDefaultRenderDeviceRefresh() = 0;
  /// The set of active endpoints may have changed.
  virtual void OnDeviceRefresh() = 0;

 protected:
  ~IAudioDeviceNotify() = default;
};

}  // namespace vozerididozirar
