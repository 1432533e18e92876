// Which devices each scenario runs, and their resets; all on the device thread.
//
// A stream counts as started whatever the module answers. So a device that fails is reported to the listeners once,
// not twenty times a second, and is tried again only after a reset.

#include <utility>

#include "core/audio_core.h"
#include "system/clock.h"
#include "system/log.h"

namespace varadid {

using vozerididozirar::kDefaultDevice;

void CAudioCore::ActivateDevices(AudioDeviceModule& device) {
  switch (gAudioEngineFeature.load()) {
    case kFeatureCommon:
      DoCommonDeviceActiveLogic(device);
      break;
    case kFeatureSpeechMsg:
      DoSpeechMsgDeviceActiveLogic(device);
      break;
    case kFeatureLiveBroadcast:
      DoLiveBroadcastDeviceActiveLogic(device);
      break;
    case kFeatureHDVOIP:
      DoHDVOIPDeviceActiveLogic(device);
      break;
    default:
      DoVOIPDeviceActiveLogic(device);
  }
  ResumeLoopback(device);
}

void CAudioCore::DoVOIPDeviceActiveLogic(AudioDeviceModule& device) {
  if (StartDuplex(device, /*route_loudspeaker=*/true)) NoteActivation("DoVOIPDeviceActiveLogic");
}

void CAudioCore::DoHDVOIPDeviceActiveLogic(AudioDeviceModule& device) {
  if (StartDuplex(device, /*route_loudspeaker=*/false)) NoteActivation("DoHDVOIPDeviceActiveLogic");
}

void CAudioCore::DoCommonDeviceActiveLogic(AudioDeviceModule& device) {
  if (device_restart_requested_) ChangeRoute();
  if (StartRecordingForCaptures(device)) NoteActivation("DoCommonDeviceActiveLogic");
  StopRecordingWithoutCaptures(device);
  if (!playout_started_) {
    StartPlayout(device, /*route_loudspeaker=*/false);
    NoteActivation("DoCommonDeviceActiveLogic: StartPlayout");
  }
}

void CAudioCore::DoSpeechMsgDeviceActiveLogic(AudioDeviceModule& device) {
  if (device_restart_requested_) ChangeRoute();
  if (StartRecordingForCaptures(device)) NoteActivation("DoSpeechMsgDeviceActiveLogic: StartRecording");
  if (!playout_started_ && !renders_.IsEmpty()) {
    StartPlayout(device, /*route_loudspeaker=*/true);
    NoteActivation("DoSpeechMsgDeviceActiveLogic: StartPlayout");
  }
}

void CAudioCore::DoLiveBroadcastDeviceActiveLogic(AudioDeviceModule& device) {
  if (device_restart_requested_) ChangeRoute();
  StopRecordingWithoutCaptures(device);
  if (StartRecordingForCaptures(device)) {
    DoSetMicrophoneVolume(device, /*forced=*/true);
    NoteActivation("DoLiveBroadcastDeviceActiveLogic: StartRecording");
  }
  if (!playout_started_ && !renders_.IsEmpty()) {
    StartPlayout(device, /*route_loudspeaker=*/false);
    DoSetSpeakerVolume(device, /*forced=*/true);
    NoteActivation("DoLiveBroadcastDeviceActiveLogic: StartPlayout");
  }
}

/// Both directions always start together, so that echo control meets them at a steady offset.
bool CAudioCore::StartDuplex(AudioDeviceModule& device, bool route_loudspeaker) {
  if (recording_started_ && playout_started_ && !device_restart_requested_) return false;
  recording_started_ = true;
  playout_started_ = true;
  device.StopRecording();
  device.StopPlayout();
  ChangeRoute();
  device.InitPlayout();
  device.InitRecording();
  if (route_loudspeaker) peripherals_.HandleLoudSpeakerStatus();
  device.StartPlayout();
  device.StartRecording();
  return true;
}

bool CAudioCore::StartRecordingForCaptures(AudioDeviceModule& device) {
  if (recording_started_ || captures_.IsEmpty()) return false;
  recording_started_ = true;
  device.InitRecording();
  device.StartRecording();
  return true;
}

void CAudioCore::StopRecordingWithoutCaptures(AudioDeviceModule& device) {
  if (!recording_started_ || !captures_.IsEmpty()) return;
  device.StopRecording();
  recording_started_ = false;
}

void CAudioCore::StartPlayout(AudioDeviceModule& device, bool route_loudspeaker) {
  playout_started_ = true;
  device.InitPlayout();
  if (route_loudspeaker) peripherals_.HandleLoudSpeakerStatus();
  device.StartPlayout();
}

void CAudioCore::ChangeRoute() {
  device_restart_requested_ = false;
  if (processing_) processing_->GetPreProcessor()->NotifySpeekerRouting();
}

void CAudioCore::NoteActivation(const char* what) {
  ElapseStatics().Reset();
  monitor_.ResetRecordAndPlayout(recording_.blocks, playout_.blocks);
  AudioLog("%s: %u, %u", what, recording_.blocks.load(), playout_.blocks.load());
}

/// False when loopback capture is not wanted.
bool CAudioCore::StartLoopback(AudioDeviceModule& device) {
  // The flag goes up before the wish is read, and a client withdraws the wish before it reads the flag: either this
  // start gives way, or that client waits for the stop.
  loopback_started_ = true;
  const bool wanted = loopback_capture_.Wanted();
  loopback_capture_.SetApplied(wanted);  // So that a wish withdrawn from here on is seen as a change.
  if (!wanted) {
    loopback_started_ = false;
    return false;
  }
  device.InitRecordfromRenderDevice(low_latency_);
  device.StartRecordfromRender();
  return true;
}

bool CAudioCore::RestartRecordfromRender() {
  AudioLog("AudioCore::RestartRecordfromRender");
  const auto device = GetDeviceModule();
  if (!device) return false;
  device->StopRecordfromRender();
  loopback_started_ = false;
  loopback_restart_pending_ = true;
  return true;
}

void CAudioCore::ResumeLoopback(AudioDeviceModule& device) {
  if (!std::exchange(loopback_restart_pending_, false) || !StartLoopback(device)) return;
  monitor_.ResetLoopback(default_loopback_.activity.blocks);
  ElapseStatics().Reset();
  AudioLog("record from render device restart");
}

void CAudioCore::CheckIfNeedResetPlayorRecord(AudioDeviceModule& device) {
  if (const auto reset = recording_choice_.TakeReset()) ResetRecording(device, *reset);
  if (const auto reset = playout_choice_.TakeReset()) ResetPlayout(device, *reset);
  StopLingeringPlayout(device);
}

void CAudioCore::ResetRecording(AudioDeviceModule& device, const DeviceChoice::Reset& reset) {
  if (recording_started_) device.StopRecording();
  if (reset.switch_to) {
    const int32_t result = *reset.switch_to == kDefaultDeviceId ? device.SetRecordingDevice(kDefaultDevice)
                                                                : device.SetRecordingDevice(reset.switch_to->c_str());
    if (result != 0) recording_choice_.MarkLost();
    AudioLog("CheckIfNeedResetPlayorRecord switch record device: %d", 1);
  }
  AudioLog("CheckIfNeedResetPlayorRecord reset recording, is recording: %d", recording_started_.exchange(false));
}

void CAudioCore::ResetPlayout(AudioDeviceModule& device, const DeviceChoice::Reset& reset) {
  if (playout_started_) device.StopPlayout();
  if (reset.switch_to) {
    if (loopback_started_) RestartRecordfromRender();  // It listens to the playout device too.
    const bool to_default = *reset.switch_to == kDefaultDeviceId;
    const int32_t result =
        to_default ? device.SetPlayoutDevice(kDefaultDevice) : device.SetPlayoutDevice(reset.switch_to->c_str());
    if (result != 0) playout_choice_.MarkLost();
    peripherals_.SetFollowDefault(to_default);
    AudioLog("CheckIfNeedResetPlayorRecord switch playout device: %d", 1);
  }
  AudioLog("CheckIfNeedResetPlayorRecord reset playout, is playing: %d", playout_started_.exchange(false));
}

void CAudioCore::StopLingeringPlayout(AudioDeviceModule& device) {
  uint32_t deadline_ms = playout_stop_deadline_ms_;
  if (!stopped_ || !playout_started_ || deadline_ms == 0) return;
  const uint32_t now_ms = TickCountMs();
  if (static_cast<int32_t>(now_ms - deadline_ms) <= 0) return;

  device.StopPlayout();
  playout_started_ = false;
  AudioLog("AudioCore delay stop playout: %d, %d", now_ms, deadline_ms);
  playout_stop_deadline_ms_.compare_exchange_strong(deadline_ms, 0);  // A client may just have set the next.
}

}  // namespace varadid
