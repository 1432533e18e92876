#pragma once

#include <cstddef>
#include <cstdint>

#include "device/audio_device_types.h"

namespace vozerididozirar {

class AudioDeviceBuffer;
class AudioDeviceEndpointCallback;
class DeviceIdNameMap;

/// One back end's hardware streams and their threads, driven by the device module.
/// The operations mean what their namesakes in AudioDeviceModule do; the module has checked its own state and
/// passes valid out pointers.
class AudioDeviceGeneric {
 public:
  virtual int32_t GetActiveAudioLayer(AudioLayer* layer) = 0;
  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual bool IsInitialized() const = 0;

  virtual int16_t GetPlayoutDeviceCount() = 0;
  virtual int16_t GetRecordingDeviceCount() = 0;
  virtual int32_t GetPlayoutDeviceName(uint16_t index, char* name, char* id) = 0;
  virtual int32_t GetRecordingDeviceName(uint16_t index, char* name, char* id) = 0;
  virtual DeviceIdNameMap* GetRecordingDeviceMap() = 0;
  virtual DeviceIdNameMap* GetPlayoutDeviceMap() = 0;

  virtual int32_t SetPlayoutDevice(const wchar_t* id) = 0;
  virtual int32_t SetPlayoutDevice(DefaultDeviceRole role) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(const wchar_t* id) = 0;
  virtual int32_t SetRecordingDevice(DefaultDeviceRole role) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;

  virtual int32_t QueryPlayoutAvailable(bool* available) = 0;
  virtual int32_t InitPlayout() = 0;
  virtual bool IsPlayoutInitialized() const = 0;
  virtual int32_t QueryRecordingAvailable(bool* available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool IsRecordingInitialized() const = 0;

  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool IsPlaying() const = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool IsRecording() const = 0;

  virtual int32_t EnableAnalogAgc(bool enable) = 0;
  virtual bool IsAnalogAgcEnabled() const = 0;

  virtual int32_t SetWaveOutputVolume(uint16_t left, uint16_t right) = 0;
  virtual int32_t GetWaveOutputVolume(uint16_t* left, uint16_t* right) = 0;

  virtual int32_t InitSpeaker() = 0;
  virtual bool SpeakerIsInitialized() const = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual bool MicrophoneIsInitialized() const = 0;

  virtual int32_t QuerySpeakerVolumeAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t GetSpeakerVolume(uint32_t* volume) = 0;
  virtual int32_t GetMaxSpeakerVolume(uint32_t* volume) = 0;
  virtual int32_t GetMinSpeakerVolume(uint32_t* volume) = 0;
  virtual int32_t GetSpeakerVolumeStepSize(uint16_t* step) = 0;

  virtual int32_t QueryMicrophoneVolumeAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t MicrophoneVolume(uint32_t* volume) = 0;
  virtual int32_t MaxMicrophoneVolume(uint32_t* volume) = 0;
  virtual int32_t GetMinMicrophoneVolume(uint32_t* volume) = 0;
  virtual int32_t GetMicrophoneVolumeStepSize(uint16_t* step) = 0;

  virtual int32_t QuerySpeakerMuteAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerMute(bool mute) = 0;
  virtual int32_t GetSpeakerMute(bool* muted) = 0;
  virtual int32_t QueryMicrophoneMuteAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneMute(bool mute) = 0;
  virtual int32_t GetMicrophoneMute(bool* muted) = 0;
  virtual int32_t QueryMicrophoneBoostAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneBoost(bool enable) = 0;
  virtual int32_t GetMicrophoneBoost(bool* enabled) = 0;

  virtual int32_t QueryStereoPlayoutAvailable(bool* available) = 0;
  virtual int32_t EnableStereoPlayout(bool enable) = 0;
  virtual int32_t IsStereoPlayoutEnabled(bool* enabled) = 0;
  virtual int32_t QueryStereoRecordingAvailable(bool* available) = 0;
  virtual int32_t EnableStereoRecording(bool enable) = 0;
  virtual int32_t IsStereoRecordingEnabled(bool* enabled) = 0;

  virtual int32_t ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) = 0;
  virtual int32_t GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) = 0;
  virtual int32_t PlayoutDelay(uint16_t* delay_ms) = 0;
  virtual int32_t RecordingDelay(uint16_t* delay_ms) = 0;
  virtual int32_t GetCpuLoad(uint16_t* load) = 0;

  // Optional: by default these trace an error and refuse.
  virtual int32_t SetRecordingSampleRate(uint32_t rate_hz);
  virtual int32_t SetPlayoutSampleRate(uint32_t rate_hz);
  virtual int32_t SetLoudspeakerStatus(bool enable);
  virtual int32_t GetLoudspeakerStatus(bool* enabled);
  virtual int32_t ResetAudioDevice();
  virtual int32_t ControlSoundDevice(uint32_t, uint32_t, uint32_t, uint32_t);
  virtual bool IsBuiltInAecAvailable() const;
  virtual int32_t EnableBuiltInAec(bool enable);
  virtual bool IsBuiltInAecEnabled() const;

  // Optional: by default these succeed and do nothing.
  virtual bool SetPlayBackModeOn(bool /*on*/) { return true; }
  virtual bool InitRecordfromRenderDevice(bool /*low_latency*/) { return true; }
  virtual bool StopRecordfromRender() { return true; }
  virtual bool StartRecordfromRender() { return true; }
  virtual int32_t SpareQueryA() { return 0; }
  virtual int32_t SpareQueryB() { return 0; }

  // Raised by the device's threads; polled and cleared by the module's Process.
  virtual bool HasPlayoutWarning() const = 0;
  virtual bool HasPlayoutError() const = 0;
  virtual bool HasRecordingWarning() const = 0;
  virtual bool HasRecordingError() const = 0;
  virtual void ResetPlayoutWarning() = 0;
  virtual void ResetPlayoutError() = 0;
  virtual void ResetRecordingWarning() = 0;
  virtual void ResetRecordingError() = 0;

  // Called once, before Init. Neither object is owned; both outlive the device.
  virtual void AttachAudioBuffer(AudioDeviceBuffer* buffer) = 0;
  virtual void AttachAudioEndpointCallback(AudioDeviceEndpointCallback* callback) = 0;

  /// Stops whatever the device still runs.
  virtual ~AudioDeviceGeneric() = default;
};

/// Whether the first `count` characters of two texts are equal, letter case aside.
bool CompareNoCase(const char* a, const char* b, size_t count);

}  // namespace vozerididozirar
