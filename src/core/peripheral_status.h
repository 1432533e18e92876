#pragma once

#include <ravoaudio/audio_types.h>

#include <atomic>
#include <cstdint>

namespace varadid {

class CAudioCore;

/// Remembers device events, which arrive where the device module must not be called, and acts on them later on the
/// device thread. Any thread may use the setters and getters.
class CAudioPeripheralStatus {
 public:
  explicit CAudioPeripheralStatus(CAudioCore& core) : core_(core) {}

  void MarkDefaultRenderChanged() { default_render_changed_ = true; }
  void MarkRenderRemoved() { render_removed_ = true; }
  void MarkRecordingRemoved() { recording_removed_ = true; }
  void MarkDeviceRefresh() { device_refresh_ = true; }
  void SetHeadset(bool plugged) { headset_ = plugged; }
  void SetBluetooth(bool plugged) { bluetooth_ = plugged; }
  void SetLoudspeakerStatus(bool on);
  /// Whether the playout device is the system's default one.
  void SetFollowDefault(bool follow) { follow_default_ = follow; }
  /// The scenario to return to after a phone call.
  void SetSavedFeature(AudioEngineFeature feature) { saved_feature_ = feature; }
  /// Acts at once: it may end or start the device thread. Under the singleton lock, and never on that thread.
  void SetPhoneCall(bool in_call);

  bool GetLoudspeaker() const { return loudspeaker_; }
  bool GetHeadset() const { return headset_; }
  bool GetBluetooth() const { return bluetooth_; }
  bool GetPhoneCall() const { return phone_call_; }

  /// For the device thread; the first on each of its passes.
  void PeripheralPass();
  void HandleLoudSpeakerStatus();

 private:
  void HandleDeviceRefresh();
  void HandleHeadsetStatus();
  void HandlePhoneCallStatus();
  void RouteToLoudspeaker(bool on);

  CAudioCore& core_;

  std::atomic<bool> default_render_changed_ = false;
  std::atomic<bool> render_removed_ = false;
  std::atomic<bool> recording_removed_ = false;
  std::atomic<bool> device_refresh_ = false;
  std::atomic<bool> headset_ = false;
  std::atomic<bool> bluetooth_ = false;
  std::atomic<bool> phone_call_ = false;
  std::atomic<bool> loudspeaker_ = false;
  std::atomic<bool> applied_loudspeaker_ = false;
  std::atomic<bool> follow_default_ = true;

  // The device thread's.
  bool applied_headset_ = false;
  uint32_t passes_ = 0;

  // Under the singleton lock.
  AudioEngineFeature saved_feature_ = kFeatureCommon;
  bool handled_phone_call_ = false;
  bool stopped_by_call_ = false;
};

}  // namespace varadid
