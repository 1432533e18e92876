#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device/audio_device_buffer.h"
#include "device/audio_device_endpoint_callback.h"
#include "device/audio_device_generic.h"
#include "device/audio_device_module.h"
#include "device/audio_device_utility.h"
#include "device/device_trace.h"
#include "system/critical_section.h"

namespace vozerididozirar {

/// The device module, but for its reference count: one platform device with its buffer and its endpoint callback.
/// It adds no locking to what it forwards; the device guards its own state.
class AudioDeviceModuleImpl : public AudioDeviceModule {
 public:
  AudioDeviceModuleImpl(int32_t id, AudioLayer layer);

  // The steps of CreateAudioDeviceModule, in order.
  int32_t CheckPlatform() const;
  int32_t CreatePlatformSpecificObjects();
  int32_t AttachAudioBuffer();
  int32_t AttachAudioEndpointCallback();

  AudioLayer GetConfiguredAudioLayer() const;

  int64_t TimeUntilNextProcess() override;
  /// Reports the device's warnings and errors to the observer, and clears them.
  int32_t Process() override;

  int32_t GetActiveAudioLayer(AudioLayer* layer) override;
  int32_t GetLastErrorCode() const override;
  int32_t RegisterEventObserver(AudioDeviceEventObserver* observer) override;
  int32_t RegisterAudioCallback(AudioTransport* transport) override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool IsInitialized() const override;
  int32_t GetPlayoutDeviceName(uint16_t index, char* name, char* id) override;
  int32_t GetRecordingDeviceName(uint16_t index, char* name, char* id) override;
  int32_t InitPlayout() override;
  int32_t InitRecording() override;
  int32_t GetWaveOutputVolume(uint16_t* left, uint16_t* right) override;
  int32_t MicrophoneVolume(uint32_t* volume) override;
  int32_t EnableStereoPlayout(bool enable) override;
  int32_t EnableStereoRecording(bool enable) override;
  int32_t SelectRecordingChannel(ChannelSelection channel) override;
  int32_t GetSelectedRecordingChannel(ChannelSelection* channel) override;
  int32_t ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) override;
  int32_t GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) override;
  int32_t StartOutputFileRecording(const char* utf8_path) override;
  int32_t StopOutputFileRecording() override;
  int32_t StartInputFileRecording(const char* utf8_path) override;
  int32_t StopInputFileRecording() override;
  int32_t GetRecordingSampleRate(uint32_t* rate_hz) override;
  int32_t GetPlayoutSampleRate(uint32_t* rate_hz) override;
  int32_t ResetAudioDevice() override;
  bool SetPlayBackModeOn(bool on) override;

  // Forwarded as they are.
  int16_t GetPlayoutDeviceCount() override { return initialized_ ? device_->GetPlayoutDeviceCount() : -1; }
  int16_t GetRecordingDeviceCount() override { return initialized_ ? device_->GetRecordingDeviceCount() : -1; }
  DeviceIdNameMap* GetRecordingDeviceMap() override {
    return initialized_ ? device_->GetRecordingDeviceMap() : nullptr;
  }
  DeviceIdNameMap* GetPlayoutDeviceMap() override { return initialized_ ? device_->GetPlayoutDeviceMap() : nullptr; }
  int32_t SetPlayoutDevice(const wchar_t* id) override { return initialized_ ? device_->SetPlayoutDevice(id) : -1; }
  int32_t SetPlayoutDevice(DefaultDeviceRole role) override {
    return initialized_ ? device_->SetPlayoutDevice(role) : -1;
  }
  int32_t SetPlayoutDevice(uint16_t index) override { return initialized_ ? device_->SetPlayoutDevice(index) : -1; }
  int32_t SetRecordingDevice(const wchar_t* id) override { return initialized_ ? device_->SetRecordingDevice(id) : -1; }
  int32_t SetRecordingDevice(DefaultDeviceRole role) override {
    return initialized_ ? device_->SetRecordingDevice(role) : -1;
  }
  int32_t SetRecordingDevice(uint16_t index) override { return initialized_ ? device_->SetRecordingDevice(index) : -1; }
  int32_t StartPlayout() override { return initialized_ ? device_->StartPlayout() : -1; }
  int32_t StopPlayout() override { return initialized_ ? device_->StopPlayout() : -1; }
  int32_t StartRecording() override { return initialized_ ? device_->StartRecording() : -1; }
  int32_t StopRecording() override { return initialized_ ? device_->StopRecording() : -1; }
  int32_t EnableAnalogAgc(bool enable) override { return initialized_ ? device_->EnableAnalogAgc(enable) : -1; }
  int32_t SetWaveOutputVolume(uint16_t left, uint16_t right) override {
    return initialized_ ? device_->SetWaveOutputVolume(left, right) : -1;
  }
  int32_t InitSpeaker() override { return initialized_ ? device_->InitSpeaker() : -1; }
  int32_t InitMicrophone() override { return initialized_ ? device_->InitMicrophone() : -1; }
  int32_t SetSpeakerVolume(uint32_t volume) override { return initialized_ ? device_->SetSpeakerVolume(volume) : -1; }
  int32_t SetMicrophoneVolume(uint32_t volume) override {
    return initialized_ ? device_->SetMicrophoneVolume(volume) : -1;
  }
  int32_t SetSpeakerMute(bool mute) override { return initialized_ ? device_->SetSpeakerMute(mute) : -1; }
  int32_t SetMicrophoneMute(bool mute) override { return initialized_ ? device_->SetMicrophoneMute(mute) : -1; }
  int32_t SetMicrophoneBoost(bool enable) override { return initialized_ ? device_->SetMicrophoneBoost(enable) : -1; }
  int32_t EnableBuiltInAec(bool enable) override { return initialized_ ? device_->EnableBuiltInAec(enable) : -1; }
  int32_t SpareQueryA() override { return initialized_ ? device_->SpareQueryA() : 0; }
  int32_t SpareQueryB() override { return initialized_ ? device_->SpareQueryB() : 0; }
  bool IsPlayoutInitialized() const override { return initialized_ && device_->IsPlayoutInitialized(); }
  bool IsRecordingInitialized() const override { return initialized_ && device_->IsRecordingInitialized(); }
  bool IsPlaying() const override { return initialized_ && device_->IsPlaying(); }
  bool IsRecording() const override { return initialized_ && device_->IsRecording(); }
  bool IsAnalogAgcEnabled() const override { return initialized_ && device_->IsAnalogAgcEnabled(); }
  bool SpeakerIsInitialized() const override { return initialized_ && device_->SpeakerIsInitialized(); }
  bool MicrophoneIsInitialized() const override { return initialized_ && device_->MicrophoneIsInitialized(); }
  bool IsBuiltInAecAvailable() const override { return initialized_ && device_->IsBuiltInAecAvailable(); }
  bool IsBuiltInAecEnabled() const override { return initialized_ && device_->IsBuiltInAecEnabled(); }
  bool InitRecordfromRenderDevice(bool low_latency) override {
    return initialized_ && device_->InitRecordfromRenderDevice(low_latency);
  }
  bool StopRecordfromRender() override { return initialized_ && device_->StopRecordfromRender(); }
  bool StartRecordfromRender() override { return initialized_ && device_->StartRecordfromRender(); }

  // Forwarded, with any result but 0 turned into -1.
  int32_t SetRecordingSampleRate(uint32_t rate_hz) override {
    return initialized_ && device_->SetRecordingSampleRate(rate_hz) == 0 ? 0 : -1;
  }
  int32_t SetPlayoutSampleRate(uint32_t rate_hz) override {
    return initialized_ && device_->SetPlayoutSampleRate(rate_hz) == 0 ? 0 : -1;
  }
  int32_t SetLoudspeakerStatus(bool enable) override {
    return initialized_ && device_->SetLoudspeakerStatus(enable) == 0 ? 0 : -1;
  }
  int32_t GetLoudspeakerStatus(bool* enabled) override {
    return initialized_ && device_->GetLoudspeakerStatus(enabled) == 0 ? 0 : -1;
  }

  // Forwarded queries.
  int32_t QueryPlayoutAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QueryPlayoutAvailable, available);
  }
  int32_t QueryRecordingAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QueryRecordingAvailable, available);
  }
  int32_t QuerySpeakerVolumeAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QuerySpeakerVolumeAvailable, available);
  }
  int32_t GetSpeakerVolume(uint32_t* volume) override { return Query(&AudioDeviceGeneric::GetSpeakerVolume, volume); }
  int32_t GetMaxSpeakerVolume(uint32_t* volume) override {
    return Query(&AudioDeviceGeneric::GetMaxSpeakerVolume, volume);
  }
  int32_t GetMinSpeakerVolume(uint32_t* volume) override {
    return Query(&AudioDeviceGeneric::GetMinSpeakerVolume, volume);
  }
  int32_t GetSpeakerVolumeStepSize(uint16_t* step) override {
    return Query(&AudioDeviceGeneric::GetSpeakerVolumeStepSize, step,
                 "failed to retrieve the speaker-volume step size");
  }
  int32_t QueryMicrophoneVolumeAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QueryMicrophoneVolumeAvailable, available);
  }
  int32_t MaxMicrophoneVolume(uint32_t* volume) override {
    return Query(&AudioDeviceGeneric::MaxMicrophoneVolume, volume);
  }
  int32_t GetMinMicrophoneVolume(uint32_t* volume) override {
    return Query(&AudioDeviceGeneric::GetMinMicrophoneVolume, volume);
  }
  int32_t GetMicrophoneVolumeStepSize(uint16_t* step) override {
    return Query(&AudioDeviceGeneric::GetMicrophoneVolumeStepSize, step);
  }
  int32_t QuerySpeakerMuteAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QuerySpeakerMuteAvailable, available);
  }
  int32_t GetSpeakerMute(bool* muted) override { return Query(&AudioDeviceGeneric::GetSpeakerMute, muted); }
  int32_t QueryMicrophoneMuteAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QueryMicrophoneMuteAvailable, available);
  }
  int32_t GetMicrophoneMute(bool* muted) override { return Query(&AudioDeviceGeneric::GetMicrophoneMute, muted); }
  int32_t QueryMicrophoneBoostAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QueryMicrophoneBoostAvailable, available);
  }
  int32_t GetMicrophoneBoost(bool* enabled) override { return Query(&AudioDeviceGeneric::GetMicrophoneBoost, enabled); }
  int32_t QueryStereoPlayoutAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QueryStereoPlayoutAvailable, available);
  }
  int32_t IsStereoPlayoutEnabled(bool* enabled) override {
    return Query(&AudioDeviceGeneric::IsStereoPlayoutEnabled, enabled);
  }
  int32_t QueryStereoRecordingAvailable(bool* available) override {
    return Query(&AudioDeviceGeneric::QueryStereoRecordingAvailable, available);
  }
  int32_t IsStereoRecordingEnabled(bool* enabled) override {
    return Query(&AudioDeviceGeneric::IsStereoRecordingEnabled, enabled);
  }
  int32_t PlayoutDelay(uint16_t* delay_ms) override {
    return Query(&AudioDeviceGeneric::PlayoutDelay, delay_ms, "failed to retrieve the playout delay");
  }
  int32_t RecordingDelay(uint16_t* delay_ms) override {
    return Query(&AudioDeviceGeneric::RecordingDelay, delay_ms, "failed to retrieve the recording delay");
  }
  int32_t GetCpuLoad(uint16_t* load) override {
    return Query(&AudioDeviceGeneric::GetCpuLoad, load, "failed to retrieve the CPU load");
  }

 private:
  /// Asks the device through a local value, so that a failure leaves the caller's untouched.
  template <typename T>
  int32_t Query(int32_t (AudioDeviceGeneric::*query)(T*), T* result, const char* failure_text = nullptr) {
    if (!initialized_ || result == nullptr) return -1;
    T value{};
    if ((device_.get()->*query)(&value) == -1) return failure_text ? trace_.Fail(failure_text) : -1;
    *result = value;
    return 0;
  }

  bool AcceptsNameQuery(const char* name);
  int32_t CopySampleRate(uint32_t buffer_rate_hz, uint32_t* rate_hz) const;
  void Report(AudioDeviceWarningCode warning, const char* text);
  void Report(AudioDeviceErrorCode error, const char* text);

  const DeviceTrace trace_;
  AudioLayer configured_layer_;
  std::atomic<uint32_t> last_process_ms_;
  std::atomic<bool> initialized_ = false;
  std::atomic<int32_t> last_error_ = 0;

  const std::unique_ptr<CriticalSectionWrapper> event_lock_ = CriticalSectionWrapper::NewCriticalSection();
  AudioDeviceEventObserver* observer_ = nullptr;  // Under `event_lock_`.
  // Makes the buffer's transport and the callback's target change together.
  const std::unique_ptr<CriticalSectionWrapper> audio_callback_lock_ = CriticalSectionWrapper::NewCriticalSection();

  AudioDeviceBuffer buffer_;
  AudioDeviceEndpointCallback endpoint_callback_;
  std::unique_ptr<AudioDeviceUtility> utility_;
  std::unique_ptr<AudioDeviceGeneric> device_;  // Last, so that its threads end before what they use.
};

}  // namespace vozerididozirar
