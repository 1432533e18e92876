#include "device/audio_device_module_impl.h"

#include <windows.h>

#include <mmsystem.h>

#include "device/audio_device_dummy.h"
#include "device/core_audio/audio_device_windows_core.h"
#include "device/wave/audio_device_windows_wave.h"
#include "system/make_or_null.h"

namespace vozerididozirar {
namespace {

constexpr uint32_t kProcessIntervalMs = 1000;
constexpr uint16_t kMinFixedPlayoutBufferMs = 10;
constexpr uint16_t kMaxFixedPlayoutBufferMs = 250;
constexpr int32_t kErrorNoNameBuffer = 1;

}  // namespace

AudioDeviceModuleImpl::AudioDeviceModuleImpl(int32_t id, AudioLayer layer)
    : trace_(id), configured_layer_(layer), last_process_ms_(timeGetTime()) {}

int32_t AudioDeviceModuleImpl::CheckPlatform() const {
  trace_.Info("vozerididozirar::AudioDeviceModuleImpl::CheckPlatform");
  trace_.Info("current platform is WIN32");
  return 0;
}

int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects() {
  trace_.Info("vozerididozirar::AudioDeviceModuleImpl::CreatePlatformSpecificObjects");
  const AudioLayer layer = GetConfiguredAudioLayer();
  if (layer == kPlatformDefaultAudio || layer == kWindowsCoreAudio) {
    trace_.Info("attempting to use the Windows Core Audio APIs...");
    if (AudioDeviceWindowsCore::CoreAudioIsSupported()) {
      device_ = std::make_unique<AudioDeviceWindowsCore>(trace_.id());
      trace_.Info("Windows Core Audio APIs will be utilized");
    } else if ((device_ = MakeOrNull<AudioDeviceWindowsWave>(trace_.id()))) {
      configured_layer_ = kWindowsWaveAudio;
      trace_.Warning("Windows Core Audio is *not* supported => Wave APIs will be utilized instead");
    }
  } else if (layer == kWindowsWaveAudio) {
    device_ = MakeOrNull<AudioDeviceWindowsWave>(trace_.id());
    trace_.Info("Windows Wave APIs will be utilized");
  }
  if (device_) utility_ = MakeOrNull<AudioDeviceUtilityWindows>(trace_.id());
  if (layer == kDummyAudio) {
    device_ = MakeOrNull<AudioDeviceDummy>();
    utility_ = MakeOrNull<AudioDeviceUtilityDummy>();
    trace_.Info("Dummy Audio APIs will be utilized");
  }

  if (!device_) {
    trace_.Critical("unable to create the platform specific audio device implementation");
    return -1;
  }
  if (!utility_) {
    trace_.Critical("unable to create the platform specific audio device utility");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceModuleImpl::AttachAudioBuffer() {
  trace_.Info("vozerididozirar::AudioDeviceModuleImpl::AttachAudioBuffer");
  buffer_.SetId(trace_.id());
  device_->AttachAudioBuffer(&buffer_);
  return 0;
}

int32_t AudioDeviceModuleImpl::AttachAudioEndpointCallback() {
  trace_.Info("vozerididozirar::AudioDeviceModuleImpl::AttachAudioEndpointCallback");
  endpoint_callback_.SetId(trace_.id());
  device_->AttachAudioEndpointCallback(&endpoint_callback_);
  return 0;
}

AudioLayer AudioDeviceModuleImpl::GetConfiguredAudioLayer() const {
  switch (configured_layer_) {
    case kPlatformDefaultAudio:
    case kWindowsWaveAudio:
    case kWindowsCoreAudio:
    case kLinuxAlsaAudio:
    case kDummyAudio:
      break;
    default:
      trace_.Warning("output: INVALID");
  }
  return configured_layer_;
}

int64_t AudioDeviceModuleImpl::TimeUntilNextProcess() {
  const uint32_t elapsed_ms = timeGetTime() - last_process_ms_;
  return static_cast<int32_t>(kProcessIntervalMs - elapsed_ms);
}

int32_t AudioDeviceModuleImpl::Process() {
  last_process_ms_ = timeGetTime();
  if (device_->HasPlayoutWarning()) {
    Report(kPlayoutWarning, "=> OnWarningIsReported(kPlayoutWarning)");
    device_->ResetPlayoutWarning();
  }
  if (device_->HasPlayoutError()) {
    Report(kPlayoutError, "=> OnErrorIsReported(kPlayoutError)");
    device_->ResetPlayoutError();
  }
  if (device_->HasRecordingWarning()) {
    Report(kRecordingWarning, "=> OnWarningIsReported(kRecordingWarning)");
    device_->ResetRecordingWarning();
  }
  if (device_->HasRecordingError()) {
    Report(kRecordingError, "=> OnErrorIsReported(kRecordingError)");
    device_->ResetRecordingError();
  }
  return 0;
}

void AudioDeviceModuleImpl::Report(AudioDeviceWarningCode warning, const char* text) {
  const CriticalSectionGuard guard(*event_lock_);
  if (observer_ == nullptr) return;
  trace_.Warning(text);
  observer_->OnWarningIsReported(warning);
}

void AudioDeviceModuleImpl::Report(AudioDeviceErrorCode error, const char* text) {
  const CriticalSectionGuard guard(*event_lock_);
  if (observer_ == nullptr) return;
  trace_.Error(text);
  observer_->OnErrorIsReported(error);
}

int32_t AudioDeviceModuleImpl::GetActiveAudioLayer(AudioLayer* layer) {
  AudioLayer active = kPlatformDefaultAudio;
  if (layer == nullptr || device_->GetActiveAudioLayer(&active) == -1) return -1;
  *layer = active;
  return 0;
}

int32_t AudioDeviceModuleImpl::GetLastErrorCode() const { return last_error_; }

int32_t AudioDeviceModuleImpl::RegisterEventObserver(AudioDeviceEventObserver* observer) {
  const CriticalSectionGuard guard(*event_lock_);
  observer_ = observer;
  return 0;
}

int32_t AudioDeviceModuleImpl::RegisterAudioCallback(AudioTransport* transport) {
  const CriticalSectionGuard guard(*audio_callback_lock_);
  buffer_.RegisterAudioCallback(transport);
  endpoint_callback_.SetNotifyTarget(dynamic_cast<IAudioDeviceNotify*>(transport));
  return 0;
}

int32_t AudioDeviceModuleImpl::Init() {
  if (initialized_) return 0;
  if (!device_ || !utility_) return -1;
  utility_->Init();
  if (device_->Init() == -1) return -1;
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceModuleImpl::Terminate() {
  if (!initialized_) return 0;
  if (device_->Terminate() == -1) return -1;
  initialized_ = false;
  return 0;
}

bool AudioDeviceModuleImpl::IsInitialized() const { return initialized_; }

int32_t AudioDeviceModuleImpl::GetPlayoutDeviceName(uint16_t index, char* name, char* id) {
  return AcceptsNameQuery(name) ? device_->GetPlayoutDeviceName(index, name, id) : -1;
}

int32_t AudioDeviceModuleImpl::GetRecordingDeviceName(uint16_t index, char* name, char* id) {
  return AcceptsNameQuery(name) ? device_->GetRecordingDeviceName(index, name, id) : -1;
}

bool AudioDeviceModuleImpl::AcceptsNameQuery(const char* name) {
  if (!initialized_) return false;
  if (name == nullptr) last_error_ = kErrorNoNameBuffer;
  return name != nullptr;
}

int32_t AudioDeviceModuleImpl::InitPlayout() {
  if (!initialized_) return -1;
  buffer_.InitPlayout();
  return device_->InitPlayout();
}

int32_t AudioDeviceModuleImpl::InitRecording() {
  if (!initialized_) return -1;
  buffer_.InitRecording();
  return device_->InitRecording();
}

int32_t AudioDeviceModuleImpl::GetWaveOutputVolume(uint16_t* left, uint16_t* right) {
  if (!initialized_ || left == nullptr || right == nullptr) return -1;
  uint16_t device_left = 0;
  uint16_t device_right = 0;
  if (device_->GetWaveOutputVolume(&device_left, &device_right) == -1) return -1;
  *left = device_left;
  *right = device_right;
  return 0;
}

int32_t AudioDeviceModuleImpl::MicrophoneVolume(uint32_t* volume) {
  if (Query(&AudioDeviceGeneric::MicrophoneVolume, volume) == -1) return -1;
  trace_.Error("output: volume=%u", *volume);
  return 0;
}

int32_t AudioDeviceModuleImpl::EnableStereoPlayout(bool enable) {
  if (!initialized_) return -1;
  if (device_->IsPlayoutInitialized())
    return trace_.Fail("unable to set stereo mode while playing side is initialized");
  if (device_->EnableStereoPlayout(enable) != 0) return -1;
  return buffer_.SetPlayoutChannels(enable ? 2 : 1);
}

int32_t AudioDeviceModuleImpl::EnableStereoRecording(bool enable) {
  if (!initialized_) return -1;
  if (device_->IsRecordingInitialized()) return trace_.Fail("recording in stereo is not supported");
  if (device_->EnableStereoRecording(enable) == -1) return trace_.Fail("failed to enable stereo recording");
  return buffer_.SetRecordingChannels(enable ? 2 : 1);
}

int32_t AudioDeviceModuleImpl::SelectRecordingChannel(ChannelSelection channel) {
  if (!initialized_) return -1;
  bool stereo = false;
  if (device_->IsStereoRecordingEnabled(&stereo) == -1) return trace_.Fail("recording in stereo is not supported");
  return buffer_.SetRecordingChannel(channel);
}

int32_t AudioDeviceModuleImpl::GetSelectedRecordingChannel(ChannelSelection* channel) {
  return initialized_ && channel != nullptr ? buffer_.RecordingChannel(channel) : -1;
}

int32_t AudioDeviceModuleImpl::ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) {
  if (!initialized_) return -1;
  if (device_->IsPlayoutInitialized()) {
    return trace_.Fail("unable to modify the playout buffer while playing side is initialized");
  }
  if (type == kFixedPlayoutBuffer && (size_ms < kMinFixedPlayoutBufferMs || size_ms > kMaxFixedPlayoutBufferMs)) {
    return trace_.Fail("size parameter is out of range");
  }
  const int32_t result = device_->ConfigurePlayoutBuffer(type, size_ms);
  if (result == -1) trace_.Error("failed to set the playout buffer (error: %d)", GetLastErrorCode());
  return result;
}

int32_t AudioDeviceModuleImpl::GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) {
  if (!initialized_ || type == nullptr || size_ms == nullptr) return -1;
  PlayoutBufferType device_type = kFixedPlayoutBuffer;
  uint16_t device_size_ms = 0;
  if (device_->GetPlayoutBufferConfig(&device_type, &device_size_ms) == -1) {
    return trace_.Fail("failed to retrieve the buffer type and size");
  }
  *type = device_type;
  *size_ms = device_size_ms;
  return 0;
}

int32_t AudioDeviceModuleImpl::StartOutputFileRecording(const char* utf8_path) {
  return initialized_ && utf8_path != nullptr ? buffer_.StartOutputFileRecording(utf8_path) : -1;
}

int32_t AudioDeviceModuleImpl::StopOutputFileRecording() {
  return initialized_ ? buffer_.StopOutputFileRecording() : -1;
}

int32_t AudioDeviceModuleImpl::StartInputFileRecording(const char* utf8_path) {
  return initialized_ && utf8_path != nullptr ? buffer_.StartInputFileRecording(utf8_path) : -1;
}

int32_t AudioDeviceModuleImpl::StopInputFileRecording() { return initialized_ ? buffer_.StopInputFileRecording() : -1; }

int32_t AudioDeviceModuleImpl::GetRecordingSampleRate(uint32_t* rate_hz) {
  return CopySampleRate(buffer_.RecordingSampleRate(), rate_hz);
}

int32_t AudioDeviceModuleImpl::GetPlayoutSampleRate(uint32_t* rate_hz) {
  return CopySampleRate(buffer_.PlayoutSampleRate(), rate_hz);
}

int32_t AudioDeviceModuleImpl::CopySampleRate(uint32_t buffer_rate_hz, uint32_t* rate_hz) const {
  if (!initialized_ || rate_hz == nullptr) return -1;
  if (static_cast<int32_t>(buffer_rate_hz) == -1) return trace_.Fail("failed to retrieve the sample rate");
  *rate_hz = buffer_rate_hz;
  return 0;
}

int32_t AudioDeviceModuleImpl::ResetAudioDevice() { return initialized_ && device_->ResetAudioDevice() != -1 ? 0 : -1; }

bool AudioDeviceModuleImpl::SetPlayBackModeOn(bool on) {
  if (!initialized_) return false;
  buffer_.SetPlayBackModeOn(on);
  device_->SetPlayBackModeOn(on);
  return true;
}

}  // namespace vozerididozirar
