#pragma once

#include <cstdint>

namespace varadid {

/// How the opening of a device went.
enum AudioDeviceState : int32_t {
  kDeviceStateReady = 0,  ///< Sent every time the device has been opened, not only after an error.
  kDeviceStateError = 1,
  kDeviceStatePermissionRefused = 3,  ///< Recording only.
  kDeviceStateNoDevice = 4,
};

/// Hears what happens to the devices. Register it with IAudioEngine::AddAudioEngineNotify().
///
/// Calls come one at a time on a thread of the engine, which manages no device meanwhile: return quickly. A listener
/// may read the device lists and use the setters. It must not create or destroy an engine, nor call Start() or Stop().
class IAudioEngineNotify {
 public:
  virtual ~IAudioEngineNotify() = default;  ///< The engine never deletes a listener.

  /// `state` is an AudioDeviceState. A device that failed is not tried again until the device, the choice of device or
  /// the scenario changes.
  virtual void OnRecordingDeviceState(int state) = 0;
  virtual void OnPlayoutDeviceState(int state) = 0;

  /// The system reports a phone call, for whose length the engine gives up its devices. Windows reports none.
  virtual void OnPhoneCallState(bool in_call) = 0;

  /// Reserved; never called.
  virtual void OnEngineEvent6() = 0;

  /// A device came or went, or the default changed: read the device lists again. Comes within a second, while a
  /// scenario runs. If the device in use is gone, the engine is already moving to the default one.
  virtual void OnAudioDeviceRefreshed() = 0;
};

}  // namespace varadid
