#pragma once

#include <windows.h>

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "device/audio_device_endpoint_callback.h"
#include "device/audio_device_generic.h"
#include "device/core_audio/capture_stream.h"
#include "device/core_audio/com.h"
#include "device/core_audio/endpoint_selector.h"
#include "device/core_audio/loopback_capture.h"
#include "device/core_audio/microphone_boost.h"
#include "device/core_audio/notification_client.h"
#include "device/core_audio/render_stream.h"
#include "device/device_id_name_map.h"

namespace vozerididozirar {

/// The device over Windows Core Audio, in shared mode. It selects endpoints, controls their volumes and owns four
/// streams, each with a thread: render, capture and two loopbacks.
///
/// One re-entrant device lock guards the endpoints, the COM objects and the streams' state; flags and delays are
/// atomic and read without it. Made and destroyed on the same thread, which holds COM initialised meanwhile.
class AudioDeviceWindowsCore final : public AudioDeviceGeneric {
 public:
  /// Tries every endpoint. True from Vista SP1 on, unless there are render endpoints and none of them works.
  static bool CoreAudioIsSupported();

  explicit AudioDeviceWindowsCore(int32_t id);
  ~AudioDeviceWindowsCore() override;

  int32_t GetActiveAudioLayer(AudioLayer* layer) override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool IsInitialized() const override { return initialized_; }

  int16_t GetPlayoutDeviceCount() override;
  int16_t GetRecordingDeviceCount() override;
  int32_t GetPlayoutDeviceName(uint16_t index, char* name, char* id) override;
  int32_t GetRecordingDeviceName(uint16_t index, char* name, char* id) override;
  DeviceIdNameMap* GetRecordingDeviceMap() override { return &capture_map_; }
  DeviceIdNameMap* GetPlayoutDeviceMap() override { return &render_map_; }

  int32_t SetPlayoutDevice(const wchar_t* id) override;
  int32_t SetPlayoutDevice(DefaultDeviceRole role) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetRecordingDevice(const wchar_t* id) override;
  int32_t SetRecordingDevice(DefaultDeviceRole role) override;
  int32_t SetRecordingDevice(uint16_t index) override;

  int32_t QueryPlayoutAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool IsPlayoutInitialized() const override { return render_.initialized(); }
  int32_t QueryRecordingAvailable(bool* available) override;
  int32_t InitRecording() override;
  bool IsRecordingInitialized() const override { return capture_.initialized(); }

  int32_t StartPlayout() override { return render_.Start(); }
  int32_t StopPlayout() override;
  bool IsPlaying() const override { return render_.running(); }
  int32_t StartRecording() override { return capture_.Start(); }
  int32_t StopRecording() override { return capture_.Stop(); }
  bool IsRecording() const override { return capture_.running(); }

  int32_t EnableAnalogAgc(bool enable) override;
  bool IsAnalogAgcEnabled() const override { return analog_agc_; }

  int32_t SetWaveOutputVolume(uint16_t /*left*/, uint16_t /*right*/) override { return -1; }
  int32_t GetWaveOutputVolume(uint16_t* /*left*/, uint16_t* /*right*/) override { return -1; }

  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override { return speaker_initialized_; }
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override { return microphone_initialized_; }

  int32_t QuerySpeakerVolumeAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t GetSpeakerVolume(uint32_t* volume) override;
  int32_t GetMaxSpeakerVolume(uint32_t* volume) override;
  int32_t GetMinSpeakerVolume(uint32_t* volume) override;
  int32_t GetSpeakerVolumeStepSize(uint16_t* step) override;

  int32_t QueryMicrophoneVolumeAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t* volume) override;
  int32_t MaxMicrophoneVolume(uint32_t* volume) override;
  int32_t GetMinMicrophoneVolume(uint32_t* volume) override;
  int32_t GetMicrophoneVolumeStepSize(uint16_t* step) override;

  int32_t QuerySpeakerMuteAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool mute) override;
  int32_t GetSpeakerMute(bool* muted) override;
  int32_t QueryMicrophoneMuteAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool mute) override;
  int32_t GetMicrophoneMute(bool* muted) override;
  int32_t QueryMicrophoneBoostAvailable(bool* available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t GetMicrophoneBoost(bool* enabled) override;

  int32_t QueryStereoPlayoutAvailable(bool* available) override;
  int32_t EnableStereoPlayout(bool enable) override;
  int32_t IsStereoPlayoutEnabled(bool* enabled) override;
  int32_t QueryStereoRecordingAvailable(bool* available) override;
  int32_t EnableStereoRecording(bool enable) override;
  int32_t IsStereoRecordingEnabled(bool* enabled) override;

  int32_t ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) override;
  int32_t GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) override;
  int32_t PlayoutDelay(uint16_t* delay_ms) override;
  int32_t RecordingDelay(uint16_t* delay_ms) override;
  int32_t GetCpuLoad(uint16_t* load) override;

  int32_t EnableBuiltInAec(bool enable) override;
  bool IsBuiltInAecEnabled() const override { return voice_capture_.enabled(); }

  bool InitRecordfromRenderDevice(bool low_latency) override;
  bool StopRecordfromRender() override { return loopback_.Stop(); }
  bool StartRecordfromRender() override { return loopback_.Start(); }

  // This device raises no warnings.
  bool HasPlayoutWarning() const override { return false; }
  bool HasRecordingWarning() const override { return false; }
  void ResetPlayoutWarning() override {}
  void ResetRecordingWarning() override {}
  bool HasPlayoutError() const override { return render_.has_error(); }
  bool HasRecordingError() const override { return capture_.has_error(); }
  void ResetPlayoutError() override { render_.ClearError(); }
  void ResetRecordingError() override { capture_.ClearError(); }

  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;
  void AttachAudioEndpointCallback(AudioDeviceEndpointCallback* callback) override { callback_ = callback; }

 private:
  CriticalSectionGuard Lock() const { return CriticalSectionGuard(*context_.lock); }

  void StartListening();
  void StopListening();
  void StopAllStreams();
  int32_t SelectSpeaker(const EndpointSelector::Selection& selection);
  int32_t SelectMicrophone(const EndpointSelector::Selection& selection);
  StreamOpenCode OpenPlayout();
  /// Nothing for a failure of which the engine is not told.
  std::optional<StreamOpenCode> OpenRecording();

  // The selected endpoint once InitSpeaker or InitMicrophone has succeeded, otherwise null. Under the device lock.
  IMMDevice* ReadySpeaker() const { return speaker_initialized_ ? speakers_.device() : nullptr; }
  IMMDevice* ReadyMicrophone() const { return microphone_initialized_ ? microphones_.device() : nullptr; }
  // References of the caller's own, so that a slow volume call need not hold the device lock. Null when not ready.
  ComPtr<ISimpleAudioVolume> SessionVolume() const;
  ComPtr<IAudioEndpointVolume> CaptureVolume() const;

  const ScopedCom com_ = ScopedCom::Multithreaded();  // First, so that it outlives every COM object.
  StreamContext context_;
  const DeviceTrace& trace_ = context_.trace;
  const ComPtr<IMMDeviceEnumerator> enumerator_;
  AudioDeviceEndpointCallback* callback_ = nullptr;
  DeviceIdNameMap capture_map_;
  DeviceIdNameMap render_map_;
  // Serialises the calls on the two volume interfaces. Never held together with the device lock.
  const std::unique_ptr<CriticalSectionWrapper> volume_lock_ = CriticalSectionWrapper::NewCriticalSection();

  std::atomic<bool> initialized_ = false;
  std::atomic<bool> speaker_initialized_ = false;
  std::atomic<bool> microphone_initialized_ = false;
  std::atomic<bool> analog_agc_ = false;

  // Under the device lock.
  EndpointSelector speakers_{eRender, enumerator_.get(), trace_};
  EndpointSelector microphones_{eCapture, enumerator_.get(), trace_};
  ComPtr<CMMNotificationClient> notification_client_;
  ComPtr<ISimpleAudioVolume> session_volume_;
  ComPtr<IAudioEndpointVolume> capture_volume_;
  MicrophoneBoost boost_{trace_};
  VoiceCapture voice_capture_{trace_};
  PlayoutBufferType playout_buffer_type_ = kAdaptivePlayoutBuffer;
  uint16_t fixed_playout_buffer_ms_ = 80;

  RenderStream render_{context_};
  CaptureStream capture_{context_, *this, voice_capture_};
  LoopbackPair loopback_{context_};
};

}  // namespace vozerididozirar
