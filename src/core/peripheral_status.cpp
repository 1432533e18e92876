/*
 * Turns remembered device events into resets, reroutes and restarts of the core. The setters
 * mostly store atomic flags, and PeripheralPass compares or consumes them later on the device
 * thread. Phone calls are the exception: they are handled at once on the caller's thread, since
 * they end and start the device thread itself.
 */
#include "core/peripheral_status.h"

#include "core/audio_core.h"
#include "system/log.h"

namespace varadid {

void CAudioPeripheralStatus::SetLoudspeakerStatus(bool on) {
  AudioLog("SetLoudspeakerStatus: %d, %d, %d", loudspeaker_.load(), applied_loudspeaker_.load(), on);
  loudspeaker_ = on;
}

void CAudioPeripheralStatus::SetPhoneCall(bool in_call) {
  phone_call_ = in_call;
  HandlePhoneCallStatus();
}

void CAudioPeripheralStatus::PeripheralPass() {
  HandleDeviceRefresh();
  HandleHeadsetStatus();
  HandleLoudSpeakerStatus();
}

void CAudioPeripheralStatus::HandleDeviceRefresh() {
  // One plug brings a burst of events; looking once a second answers them all with one reset.
  if (++passes_ % kPassesPerSecond != 0) return;
  // Each exchange takes and clears its flag in one step, so an event that arrives later waits for
  // the next look. All four are taken before the test, so none is left over to cause a second
  // reset.
  const bool recording_removed = recording_removed_.exchange(false);
  const bool render_removed = render_removed_.exchange(false);
  const bool default_render_changed = default_render_changed_.exchange(false);
  const bool device_refresh = device_refresh_.exchange(false);
  if (!recording_removed && !render_removed && !default_render_changed && !device_refresh) return;
  AudioLog("HandleDeviceRefresh: %d, %d, %d, %d", recording_removed, render_removed, default_render_changed,
           device_refresh);

  if (recording_removed) core_.ResetRecordingDevice(kDefaultDeviceId, true);
  // A new default device matters to playout only while it follows the default; otherwise just a
  // running loopback capture is restarted.
  if (render_removed || (default_render_changed && follow_default_)) {
    core_.ResetPlayoutDevice(kDefaultDeviceId, true);
  } else if (default_render_changed && core_.IsLoopbackStarted()) {
    core_.RestartRecordfromRender();
  }
  core_.GetEngineNotifyMgr().NotifyAllAudioEngineNotify(kEventAudioDeviceRefreshed, 1);
}

void CAudioPeripheralStatus::HandleHeadsetStatus() {
  // Read once, so that the value compared, routed and stored is the same even if the plug moves
  // meanwhile.
  const bool headset = headset_;
  if (headset == applied_headset_) return;
  // Plugging in turns the loudspeaker off; unplugging brings back what the client last asked for.
  RouteToLoudspeaker(!headset && loudspeaker_);
  AudioLog("HandleHeadsetStatus: %d, %d.", headset, applied_headset_);
  applied_headset_ = headset;
}

void CAudioPeripheralStatus::HandleLoudSpeakerStatus() {
  const bool wanted = loudspeaker_;
  // With a headset or bluetooth the request is postponed, not lost: the applied value stays
  // different, so a later pass tries again.
  if (wanted == applied_loudspeaker_ || headset_ || bluetooth_) return;
  AudioLog("HandleLoudSpeakerStatus: %d, %d, %d.", wanted, applied_loudspeaker_.load(), wanted);
  RouteToLoudspeaker(wanted);
  applied_loudspeaker_ = wanted;
}

void CAudioPeripheralStatus::RouteToLoudspeaker(bool on) {
  if (const auto device = core_.GetDeviceModule()) device->SetLoudspeakerStatus(on);
  core_.RequestDeviceRestart(true);
}

void CAudioPeripheralStatus::HandlePhoneCallStatus() {
  const bool in_call = phone_call_;
  if (in_call == handled_phone_call_) return;

  if (in_call && core_.IsPlaying()) {
    const AudioEngineFeature interrupted = saved_feature_;  // Stop saves the scenario that it returns to.
    core_.Stop();
    core_.ReleaseDeviceManagementThread();
    saved_feature_ = interrupted;
    // Set only if the call interrupted playing, so the end of a call that found the engine idle
    // starts nothing.
    stopped_by_call_ = true;
  } else if (!in_call && stopped_by_call_) {
    core_.CreateDeviceManagementThread();
    core_.Start(saved_feature_);
    stopped_by_call_ = false;
    // Forces a mismatch: with loudspeaker_ true this stores false, and the next
    // HandleLoudSpeakerStatus routes again once no headset or bluetooth is in the way.
    applied_loudspeaker_ = !loudspeaker_;  // The new device module has yet to be told.
  }
  AudioLog("HandlePhoneCallStatus: %d, %d, %d.", stopped_by_call_, handled_phone_call_, in_call);
  handled_phone_call_ = in_call;
}

}  // namespace varadid
