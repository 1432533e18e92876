// Events from the device layer. They arrive in the middle of its operations, so they are recorded or passed on, and
// no device is touched here.

#include "core/audio_core.h"
#include "system/log.h"

namespace varadid {
namespace {

AudioDeviceState StateOf(int32_t stream_open_code) {
  if (stream_open_code == vozerididozirar::kStreamReady) return kDeviceStateReady;
  return stream_open_code == vozerididozirar::kStreamNoEndpoint ? kDeviceStateNoDevice : kDeviceStateError;
}

}  // namespace

void CAudioCore::OnBluetoothPlug(bool plugged) {
  AudioLog("AudioCore::OnBluetoothPlug: %d", plugged);
  peripherals_.SetBluetooth(plugged);
  EventStatics().MarkBluetoothPlug();
}

void CAudioCore::OnHeadsetPlug(bool plugged) {
  AudioLog("AudioCore::OnHeadsetPlug: %d", plugged);
  peripherals_.SetHeadset(plugged);
  EventStatics().MarkHeadsetPlug();
}

/// The exception: this one ends the device thread and the module, so it must come from outside both.
void CAudioCore::OnReceivePhoneCall(bool in_call) {
  AudioLog("AudioCore::OnReceivePhoneCall: %d", in_call);
  {
    const CCountedLockGuard guard(SingletonLock());
    peripherals_.SetPhoneCall(in_call);
  }
  engine_listeners_.NotifyAllAudioEngineNotify(kEventPhoneCallState, in_call);
  EventStatics().MarkPhoneCall();
}

void CAudioCore::OnCaptureError(int32_t code) {
  AudioLog("AudioCore::OnCaptureError: %d", code);
  capture_failed_ = code != vozerididozirar::kStreamReady;
  if (code == vozerididozirar::kStreamNoEndpointSelected) recording_choice_.MarkLost();
  engine_listeners_.NotifyAllAudioEngineNotify(kEventRecordingDeviceState, StateOf(code));
}

void CAudioCore::OnRenderError(int32_t code) {
  AudioLog("AudioCore::OnRenderError: %d", code);
  if (code == vozerididozirar::kStreamNoEndpointSelected) playout_choice_.MarkLost();
  engine_listeners_.NotifyAllAudioEngineNotify(kEventPlayoutDeviceState, StateOf(code));
}

void CAudioCore::OnRecordPermission(bool granted) {
  AudioLog("AudioCore::OnRecordPermission: %d", granted);
  if (granted) return;
  engine_listeners_.NotifyAllAudioEngineNotify(kEventRecordingDeviceState, kDeviceStatePermissionRefused);
}

void CAudioCore::OnRecordingDevicePlugout() {
  AudioLog("AudioCore::OnRecordingDevicePlugout");
  peripherals_.MarkRecordingRemoved();
  EventStatics().MarkRecordingDevicePlugout();
}

void CAudioCore::OnRenderingDevicePlugout() {
  AudioLog("AudioCore::OnRenderingDevicePlugout");
  peripherals_.MarkRenderRemoved();
  EventStatics().MarkRenderingDevicePlugout();
}

void CAudioCore::OnSystemDefaultRenderDeviceRefresh() {
  AudioLog("AudioCore::OnSystemDefaultRenderDeviceRefresh");
  peripherals_.MarkDefaultRenderChanged();
  EventStatics().MarkDefaultRenderDeviceRefresh();
}

void CAudioCore::OnDeviceRefresh() {
  AudioLog("AudioCore::OnDeviceRefresh");
  peripherals_.MarkDeviceRefresh();
  EventStatics().MarkDeviceRefresh();
}

}  // namespace varadid
