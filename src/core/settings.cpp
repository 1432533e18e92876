// The clients' setters. What concerns a device is only stored, and applied by the Do... operation of the same name on
// the device thread's next pass.

#include <utility>

#include "core/audio_core.h"
#include "core/volume_range.h"
#include "system/log.h"
#include "system/text.h"

namespace varadid {
namespace {

constexpr int kEchoResetHangoverBlocks = 40;
constexpr int32_t kKeepVoiceDetectionMode = -1;
constexpr uint32_t kLoopbackStopWaitPasses = 2 * kPassesPerSecond;

bool IsPercentage(int32_t value) { return value >= 0 && value <= 100; }

}  // namespace

void CAudioCore::EnableEchoCancellation(bool enable) {
  const CCountedLockGuard guard(switch_lock_);
  if (std::exchange(echo_cancellation_on_, enable) == enable) return;
  if (processing_) {
    // The pre-processor does the echo work, never the module's own canceller.
    processing_->GetPreProcessor()->SetEnabled(enable);
    if (enable) processing_->GetEchoCancellation()->SetEnabled(false);
    AudioLog("CAudioCore EnableEchoCancellation: %d.", enable);
  }
  EventStatics().CountAecSwitch();
}

void CAudioCore::EnableNoiseSuppression(bool enable) {
  const CCountedLockGuard guard(switch_lock_);
  if (std::exchange(noise_suppression_on_, enable) == enable) return;
  if (processing_) processing_->GetNoiseSuppression()->SetEnabled(enable);
  EventStatics().CountNsSwitch();
  AudioLog("CAudioCore EnableNoiseSuppression: %d.", enable);
}

void CAudioCore::EnableAutoGainControl(bool enable) {
  const CCountedLockGuard guard(switch_lock_);
  if (std::exchange(auto_gain_control_on_, enable) == enable) return;
  if (processing_) processing_->GetGainControl()->SetEnabled(enable);
  EventStatics().CountAgcSwitch();
  AudioLog("CAudioCore EnableAutoGainControl: %d.", enable);
}

bool CAudioCore::IsEchoCancellationEnabled() const {
  return processing_ && processing_->GetPreProcessor()->IsEnabled();
}

bool CAudioCore::IsNoiseSuppressionEnabled() const {
  return processing_ && processing_->GetNoiseSuppression()->IsEnabled();
}

bool CAudioCore::IsAutoGainControlEnabled() const { return processing_ && processing_->GetGainControl()->IsEnabled(); }

void CAudioCore::ResetEchoCancellation() {
  if (processing_) processing_->GetPreProcessor()->Reset(kEchoResetHangoverBlocks);
}

void CAudioCore::SetVoiceDetectionMode(int32_t mode) {
  AudioLog("AudioCore::SetVoiceDetectionMode: %d", mode);
  if (mode == kKeepVoiceDetectionMode || !processing_) return;
  processing_->GetVoiceDetection()->set_detection_likelihood(static_cast<vozerididozirar::VoiceLikelihood>(mode));
}

bool CAudioCore::SetSpeakerVolume(int32_t percent) {
  if (!devices_initialized_) return false;
  AudioLog("AudioCore SetSpeakerVolume: %d, %d", percent, GetSpeakerVolumeRange());
  speaker_percent_.Want(percent);
  return true;
}

uint32_t CAudioCore::GetSpeakerVolume() {
  const auto device = GetDeviceModule();
  if (!device || !devices_initialized_) return 0;
  uint32_t volume = 0;
  device->GetSpeakerVolume(&volume);
  AddStatics(a_system_volume_setting, static_cast<int32_t>(volume));
  return volume;
}

bool CAudioCore::SetMicrophoneVolume(int32_t percent) {
  if (!devices_initialized_) return false;
  microphone_percent_.Want(percent);
  return true;
}

bool CAudioCore::SetVirtualSpeakerVolume(int32_t percent) {
  AudioLog("SetVirtualSpeakerVolume: %d.", percent);
  renders_.SetVolume(percent);
  AddStatics(a_play_virtual_volume_setting, percent);
  return true;
}

bool CAudioCore::SetVirtualMicVolume(int32_t percent) {
  AudioLog("SetVirtualMicVolume: %d.", percent);
  microphone_volume_stage_.SetPercent(percent);
  EventStatics().SetVirtualMicVolumeSetting(percent);
  AddStatics(a_record_virtual_volume_setting, percent);
  return true;
}

bool CAudioCore::SetVirtualLoopbackVolume(int32_t percent) {
  AudioLog("SetVirtualLoopbackVolume: %d.", percent);
  default_loopback_.volume.SetPercent(percent);
  selected_loopback_.volume.SetPercent(percent);
  EventStatics().SetVirtualLoopbackVolumeSetting(percent);
  AddStatics(a_record_virtual_volume_setting, percent);
  return true;
}

bool CAudioCore::SetLoudspeakerStatus(bool on) {
  peripherals_.SetLoudspeakerStatus(on);
  return true;
}

bool CAudioCore::SetPlayBackModeOn(bool on) {
  if (!GetDeviceModule()) return false;
  AudioLog("AudioCore::SetPlayBackModeOn: %d", on);
  play_back_mode_.Want(on);
  return true;
}

bool CAudioCore::SetRecordfromRenderDevice(bool on) {
  if (!GetDeviceModule()) return false;
  AudioLog("AudioCore::SetRecordfromRenderDevice: %d", on);
  loopback_capture_.Want(on);
  for (uint32_t pass = 0; !on && loopback_started_ && pass < kLoopbackStopWaitPasses; ++pass) {
    vozerididozirar::SleepMilliseconds(kPassMs);
  }
  return true;
}

bool CAudioCore::SetBuildInMicLocation(int32_t location) {
  AudioLog("AudioCore SetBuildInMicLocation: %d", location);
  microphone_location_.Want(location);
  return true;
}

bool CAudioCore::RecoverAudioMode() {
  if (!GetDeviceModule()) return false;
  AudioLog("AudioCore::RecoverAudioMode");
  mode_recovery_requested_ = true;
  return true;
}

void CAudioCore::EnablePhoneAdaptation(bool /*enable*/) { AudioLog("AudioCore::EnablePhoneAdaptation: EN"); }

void CAudioCore::SetCaptureOutputFormat(int32_t sample_rate_hz, int32_t channels) {
  const PcmFormat format{sample_rate_hz, channels};
  if (format.IsPlayable()) output_format_ = format;
}

void CAudioCore::setlistener(IAudioInfoNotify* listener) {
  if (!listener) return;
  AudioLog("CAudioCore::setlistener,audioInfoNotify=%p", static_cast<void*>(listener));
  raw_audio_listener_.Set(listener);
}

void CAudioCore::Removelistener(IAudioInfoNotify* listener) {
  if (!listener) return;
  AudioLog("CAudioCore::Removelistener,audioInfoNotify=%p", static_cast<void*>(listener));
  raw_audio_listener_.Clear();
}

void CAudioCore::AddAudioEngineNotify(IAudioEngineNotify* listener) {
  if (listener) engine_listeners_.AddAudioEngineNotify(listener);
}

void CAudioCore::RemoveAudioEngineNotify(IAudioEngineNotify* listener) {
  if (listener) engine_listeners_.RemoveAudioEngineNotify(listener);
}

void CAudioCore::ResetRecordingDevice(std::wstring_view id, bool force) {
  AudioLog("ResetRecordingDevice: %s", vozerididozirar::WideToUtf8(id).c_str());
  recording_choice_.RequestSwitch(id, force);
}

void CAudioCore::ResetPlayoutDevice(std::wstring_view id, bool force) {
  AudioLog("ResetPlayoutDevice: %s", vozerididozirar::WideToUtf8(id).c_str());
  playout_choice_.RequestSwitch(id, force);
}

void CAudioCore::ApplySettings(AudioDeviceModule& device) {
  DoSetRecordfromRenderDevice(device);
  DoSetPlayBackModeOn(device);
  DoSetSpeakerVolume(device, /*forced=*/false);
  DoSetMicrophoneVolume(device, /*forced=*/false);
  DoRecoverAudioMode();
  DoSetBuildInMicLocation();
}

void CAudioCore::DoSetRecordfromRenderDevice(AudioDeviceModule& device) {
  const std::optional<bool> on = loopback_capture_.TakeChange();
  if (!on) return;
  AudioLog("AudioCore::DoSetRecordfromRenderDevice: %d", *on);
  if (*on == loopback_started_) return;
  if (*on) {
    StartLoopback(device);
  } else {
    device.StopRecordfromRender();
    loopback_started_ = false;
  }
}

void CAudioCore::DoSetPlayBackModeOn(AudioDeviceModule& device) {
  const std::optional<bool> on = play_back_mode_.TakeChange();
  if (!on) return;
  AudioLog("AudioCore::DoSetPlayBackModeOn: %d", *on);
  device.SetPlayBackModeOn(*on);
}

void CAudioCore::DoSetSpeakerVolume(AudioDeviceModule& device, bool forced) {
  const std::optional<int32_t> percent = speaker_percent_.TakeChange(forced);
  if (!percent || !speaker_volume_available_ || !IsPercentage(*percent)) return;
  device.SetSpeakerVolume(VolumeRange::OfSpeaker(device).FromPercent(*percent));
  EventStatics().SetSpeakerVolumeSetting(*percent);
}

void CAudioCore::DoSetMicrophoneVolume(AudioDeviceModule& device, bool forced) {
  const std::optional<int32_t> percent = microphone_percent_.TakeChange(forced);
  if (!percent || !microphone_volume_available_ || !IsPercentage(*percent)) return;
  device.SetMicrophoneVolume(VolumeRange::OfMicrophone(device).FromPercent(*percent));
  EventStatics().SetMicVolumeSetting(*percent);
}

// Windows has neither audio modes nor built-in microphones to choose from, so the last two are only logged.

void CAudioCore::DoRecoverAudioMode() {
  if (mode_recovery_requested_.exchange(false)) AudioLog("AudioCore::DoRecoverAudioMode");
}

void CAudioCore::DoSetBuildInMicLocation() {
  if (!recording_started_) return;
  if (const auto location = microphone_location_.TakeChange()) {
    AudioLog("AudioCore::DoSetBuildInMicLocation: %d %d", *location, 0);
  }
}

}  // namespace varadid
