// Volume, mute and boost of AudioDeviceWindowsCore. The speaker's volume is that of this process's audio session, so
// other programs keep theirs; the rest are controls of the endpoints.
#include "device/core_audio/audio_device_windows_core.h"
#include "device/core_audio/endpoint.h"

namespace vozerididozirar {
namespace {

constexpr uint32_t kMaxVolume = 255;

float ToScalar(uint32_t volume) { return static_cast<float>(volume) / kMaxVolume; }
uint32_t ToVolume(float scalar) { return static_cast<uint32_t>(scalar * kMaxVolume); }

template <typename T>
int32_t AnswerIf(bool ready, T answer, T* result) {
  if (!ready) return -1;
  *result = answer;
  return 0;
}

/// Calls `use` with the volume control of an endpoint, which may be null, and checks what it gives.
int32_t WithEndpointVolume(IMMDevice* endpoint, const DeviceTrace& trace, const auto& use) {
  if (endpoint == nullptr) return -1;
  ComPtr<IAudioEndpointVolume> control;
  const HRESULT result = Activate(*endpoint, control);
  return CheckHResult(trace, FAILED(result) ? result : use(*control));
}

int32_t QueryMuteAvailable(IMMDevice* endpoint, bool* available, const DeviceTrace& trace) {
  return WithEndpointVolume(endpoint, trace, [&](IAudioEndpointVolume& control) {
    BOOL mute = FALSE;
    *available = SUCCEEDED(control.GetMute(&mute));
    return S_OK;
  });
}

int32_t SetMute(IMMDevice* endpoint, bool mute, const DeviceTrace& trace) {
  return WithEndpointVolume(endpoint, trace,
                            [&](IAudioEndpointVolume& control) { return control.SetMute(mute, nullptr); });
}

int32_t GetMute(IMMDevice* endpoint, bool* muted, const DeviceTrace& trace) {
  BOOL mute = FALSE;
  const int32_t result =
      WithEndpointVolume(endpoint, trace, [&](IAudioEndpointVolume& control) { return control.GetMute(&mute); });
  return AnswerIf(result == 0, mute == TRUE, muted);
}

}  // namespace

ComPtr<ISimpleAudioVolume> AudioDeviceWindowsCore::SessionVolume() const {
  const auto guard = Lock();
  return ReadySpeaker() != nullptr ? session_volume_ : ComPtr<ISimpleAudioVolume>();
}

ComPtr<IAudioEndpointVolume> AudioDeviceWindowsCore::CaptureVolume() const {
  const auto guard = Lock();
  return ReadyMicrophone() != nullptr ? capture_volume_ : ComPtr<IAudioEndpointVolume>();
}

int32_t AudioDeviceWindowsCore::QuerySpeakerVolumeAvailable(bool* available) {
  const auto guard = Lock();
  if (speakers_.device() == nullptr) return -1;
  ComPtr<IAudioSessionManager> manager;
  ComPtr<ISimpleAudioVolume> control;
  HRESULT result = Activate(*speakers_.device(), manager);
  if (SUCCEEDED(result)) result = manager->GetSimpleAudioVolume(nullptr, FALSE, control.Receive());
  if (FAILED(result)) return CheckHResult(trace_, result);

  float scalar = 0;
  control->GetMasterVolume(&scalar);
  *available = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::SetSpeakerVolume(uint32_t volume) {
  const ComPtr<ISimpleAudioVolume> control = SessionVolume();
  if (!control || volume > kMaxVolume) return -1;
  const CriticalSectionGuard guard(*volume_lock_);
  return CheckHResult(trace_, control->SetMasterVolume(ToScalar(volume), nullptr));
}

int32_t AudioDeviceWindowsCore::GetSpeakerVolume(uint32_t* volume) {
  const ComPtr<ISimpleAudioVolume> control = SessionVolume();
  if (!control) return -1;
  const CriticalSectionGuard guard(*volume_lock_);
  float scalar = 0;
  const int32_t result = CheckHResult(trace_, control->GetMasterVolume(&scalar));
  return AnswerIf(result == 0, ToVolume(scalar), volume);
}

int32_t AudioDeviceWindowsCore::GetMaxSpeakerVolume(uint32_t* volume) {
  return AnswerIf(speaker_initialized_, kMaxVolume, volume);
}

int32_t AudioDeviceWindowsCore::GetMinSpeakerVolume(uint32_t* volume) {
  return AnswerIf<uint32_t>(speaker_initialized_, 0, volume);
}

int32_t AudioDeviceWindowsCore::GetSpeakerVolumeStepSize(uint16_t* step) {
  return AnswerIf<uint16_t>(speaker_initialized_, 1, step);
}

int32_t AudioDeviceWindowsCore::QueryMicrophoneVolumeAvailable(bool* available) {
  const auto guard = Lock();
  return WithEndpointVolume(microphones_.device(), trace_, [&](IAudioEndpointVolume& control) {
    float scalar = 0;
    control.GetMasterVolumeLevelScalar(&scalar);
    *available = true;
    return S_OK;
  });
}

int32_t AudioDeviceWindowsCore::SetMicrophoneVolume(uint32_t volume) {
  trace_.Error("AudioDeviceWindowsCore::SetMicrophoneVolume(volume=%u)", volume);
  const ComPtr<IAudioEndpointVolume> control = CaptureVolume();
  if (!control || volume > kMaxVolume) return -1;
  const CriticalSectionGuard guard(*volume_lock_);
  return CheckHResult(trace_, control->SetMasterVolumeLevelScalar(ToScalar(volume), nullptr));
}

int32_t AudioDeviceWindowsCore::MicrophoneVolume(uint32_t* volume) {
  const ComPtr<IAudioEndpointVolume> control = CaptureVolume();
  if (!control) return -1;
  const CriticalSectionGuard guard(*volume_lock_);
  float scalar = 0;
  const int32_t result = CheckHResult(trace_, control->GetMasterVolumeLevelScalar(&scalar));
  return AnswerIf(result == 0, ToVolume(scalar), volume);
}

int32_t AudioDeviceWindowsCore::MaxMicrophoneVolume(uint32_t* volume) {
  trace_.Emit(kTraceStream, "vozerididozirar::AudioDeviceWindowsCore::MaxMicrophoneVolume");
  return AnswerIf(microphone_initialized_, kMaxVolume, volume);
}

int32_t AudioDeviceWindowsCore::GetMinMicrophoneVolume(uint32_t* volume) {
  return AnswerIf<uint32_t>(microphone_initialized_, 0, volume);
}

int32_t AudioDeviceWindowsCore::GetMicrophoneVolumeStepSize(uint16_t* step) {
  return AnswerIf<uint16_t>(microphone_initialized_, 1, step);
}

int32_t AudioDeviceWindowsCore::QuerySpeakerMuteAvailable(bool* available) {
  const auto guard = Lock();
  return QueryMuteAvailable(speakers_.device(), available, trace_);
}

int32_t AudioDeviceWindowsCore::SetSpeakerMute(bool mute) {
  const auto guard = Lock();
  return SetMute(ReadySpeaker(), mute, trace_);
}

int32_t AudioDeviceWindowsCore::GetSpeakerMute(bool* muted) {
  const auto guard = Lock();
  return GetMute(ReadySpeaker(), muted, trace_);
}

int32_t AudioDeviceWindowsCore::QueryMicrophoneMuteAvailable(bool* available) {
  const auto guard = Lock();
  return QueryMuteAvailable(microphones_.device(), available, trace_);
}

int32_t AudioDeviceWindowsCore::SetMicrophoneMute(bool mute) {
  const auto guard = Lock();
  return SetMute(ReadyMicrophone(), mute, trace_);
}

int32_t AudioDeviceWindowsCore::GetMicrophoneMute(bool* muted) {
  const auto guard = Lock();
  return GetMute(ReadyMicrophone(), muted, trace_);
}

int32_t AudioDeviceWindowsCore::QueryMicrophoneBoostAvailable(bool* available) {
  const auto guard = Lock();
  if (ReadyMicrophone() == nullptr || boost_.Find(*ReadyMicrophone()) != 0) return -1;
  *available = boost_.found();
  return 0;
}

int32_t AudioDeviceWindowsCore::SetMicrophoneBoost(bool enable) {
  const auto guard = Lock();
  return ReadyMicrophone() != nullptr ? boost_.Set(enable) : -1;
}

int32_t AudioDeviceWindowsCore::GetMicrophoneBoost(bool* enabled) {
  const auto guard = Lock();
  return AnswerIf(microphone_initialized_, boost_.on(), enabled);
}

}  // namespace vozerididozirar
