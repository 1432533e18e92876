#pragma once

#include "device/audio_device_generic.h"

namespace vozerididozirar {

/// A device without hardware: it counts as initialised, refuses everything else and writes no out value.
class AudioDeviceDummy : public AudioDeviceGeneric {
 public:
  int32_t GetActiveAudioLayer(AudioLayer*) override { return -1; }
  int32_t Init() override { return 0; }
  int32_t Terminate() override { return 0; }
  bool IsInitialized() const override { return true; }

  int16_t GetPlayoutDeviceCount() override { return -1; }
  int16_t GetRecordingDeviceCount() override { return -1; }
  int32_t GetPlayoutDeviceName(uint16_t, char*, char*) override { return -1; }
  int32_t GetRecordingDeviceName(uint16_t, char*, char*) override { return -1; }
  DeviceIdNameMap* GetRecordingDeviceMap() override { return nullptr; }
  DeviceIdNameMap* GetPlayoutDeviceMap() override { return nullptr; }

  int32_t SetPlayoutDevice(const wchar_t*) override { return -1; }
  int32_t SetPlayoutDevice(DefaultDeviceRole) override { return -1; }
  int32_t SetPlayoutDevice(uint16_t) override { return -1; }
  int32_t SetRecordingDevice(const wchar_t*) override { return -1; }
  int32_t SetRecordingDevice(DefaultDeviceRole) override { return -1; }
  int32_t SetRecordingDevice(uint16_t) override { return -1; }

  int32_t QueryPlayoutAvailable(bool*) override { return -1; }
  int32_t InitPlayout() override { return -1; }
  bool IsPlayoutInitialized() const override { return false; }
  int32_t QueryRecordingAvailable(bool*) override { return -1; }
  int32_t InitRecording() override { return -1; }
  bool IsRecordingInitialized() const override { return false; }

  int32_t StartPlayout() override { return -1; }
  int32_t StopPlayout() override { return -1; }
  bool IsPlaying() const override { return false; }
  int32_t StartRecording() override { return -1; }
  int32_t StopRecording() override { return -1; }
  bool IsRecording() const override { return false; }

  int32_t EnableAnalogAgc(bool) override { return -1; }
  bool IsAnalogAgcEnabled() const override { return false; }

  int32_t SetWaveOutputVolume(uint16_t, uint16_t) override { return -1; }
  int32_t GetWaveOutputVolume(uint16_t*, uint16_t*) override { return -1; }

  int32_t InitSpeaker() override { return -1; }
  bool SpeakerIsInitialized() const override { return false; }
  int32_t InitMicrophone() override { return -1; }
  bool MicrophoneIsInitialized() const override { return false; }

  int32_t QuerySpeakerVolumeAvailable(bool*) override { return -1; }
  int32_t SetSpeakerVolume(uint32_t) override { return -1; }
  int32_t GetSpeakerVolume(uint32_t*) override { return -1; }
  int32_t GetMaxSpeakerVolume(uint32_t*) override { return -1; }
  int32_t GetMinSpeakerVolume(uint32_t*) override { return -1; }
  int32_t GetSpeakerVolumeStepSize(uint16_t*) override { return -1; }

  int32_t QueryMicrophoneVolumeAvailable(bool*) override { return -1; }
  int32_t SetMicrophoneVolume(uint32_t) override { return -1; }
  int32_t MicrophoneVolume(uint32_t*) override { return -1; }
  int32_t MaxMicrophoneVolume(uint32_t*) override { return -1; }
  int32_t GetMinMicrophoneVolume(uint32_t*) override { return -1; }
  int32_t GetMicrophoneVolumeStepSize(uint16_t*) override { return -1; }

  int32_t QuerySpeakerMuteAvailable(bool*) override { return -1; }
  int32_t SetSpeakerMute(bool) override { return -1; }
  int32_t GetSpeakerMute(bool*) override { return -1; }
  int32_t QueryMicrophoneMuteAvailable(bool*) override { return -1; }
  int32_t SetMicrophoneMute(bool) override { return -1; }
  int32_t GetMicrophoneMute(bool*) override { return -1; }
  int32_t QueryMicrophoneBoostAvailable(bool*) override { return -1; }
  int32_t SetMicrophoneBoost(bool) override { return -1; }
  int32_t GetMicrophoneBoost(bool*) override { return -1; }

  int32_t QueryStereoPlayoutAvailable(bool*) override { return -1; }
  int32_t EnableStereoPlayout(bool) override { return -1; }
  int32_t IsStereoPlayoutEnabled(bool*) override { return -1; }
  int32_t QueryStereoRecordingAvailable(bool*) override { return -1; }
  int32_t EnableStereoRecording(bool) override { return -1; }
  int32_t IsStereoRecordingEnabled(bool*) override { return -1; }

  int32_t ConfigurePlayoutBuffer(PlayoutBufferType, uint16_t) override { return -1; }
  int32_t GetPlayoutBufferConfig(PlayoutBufferType*, uint16_t*) override { return -1; }
  int32_t PlayoutDelay(uint16_t*) override { return -1; }
  int32_t RecordingDelay(uint16_t*) override { return -1; }
  int32_t GetCpuLoad(uint16_t*) override { return -1; }

  bool HasPlayoutWarning() const override { return false; }
  bool HasPlayoutError() const override { return false; }
  bool HasRecordingWarning() const override { return false; }
  bool HasRecordingError() const override { return false; }
  void ResetPlayoutWarning() override {}
  void ResetPlayoutError() override {}
  void ResetRecordingWarning() override {}
  void ResetRecordingError() override {}

  void AttachAudioBuffer(AudioDeviceBuffer*) override {}
  void AttachAudioEndpointCallback(AudioDeviceEndpointCallback*) override {}
};

}  // namespace vozerididozirar
