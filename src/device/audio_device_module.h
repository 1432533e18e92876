#pragma once

#include <cstdint>

#include "device/audio_device_types.h"
#include "device/audio_transport.h"
#include "device/device_id_name_map.h"
#include "system/process_thread.h"

namespace vozerididozirar {

enum AudioDeviceErrorCode : int32_t { kRecordingError = 0, kPlayoutError = 1 };
enum AudioDeviceWarningCode : int32_t { kRecordingWarning = 0, kPlayoutWarning = 1 };

/// Hears of the streams' troubles, on the thread that runs the module's Process.
class AudioDeviceEventObserver {
 public:
  virtual void OnErrorIsReported(AudioDeviceErrorCode error) = 0;
  virtual void OnWarningIsReported(AudioDeviceWarningCode warning) = 0;

 protected:
  ~AudioDeviceEventObserver() = default;
};

/// A module that deletes itself with its last reference. Both operations give the new count.
class RefCountedModule : public Module {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
};

/// The engine's one handle on the sound hardware: devices, playout, recording, loopback, volumes.
///
/// Results are 0 for success and -1 for failure, and an out value is written only on success. Until Init has
/// succeeded, everything below IsInitialized refuses (-1, false or null). One thread selects, starts and stops;
/// the queries and the volume controls may be used from any.
class AudioDeviceModule : public RefCountedModule {
 public:
  virtual int32_t GetActiveAudioLayer(AudioLayer* layer) = 0;
  /// 1 once a name query has been given no name buffer, otherwise 0.
  virtual int32_t GetLastErrorCode() const = 0;
  /// `observer` is not owned and may be null.
  virtual int32_t RegisterEventObserver(AudioDeviceEventObserver* observer) = 0;
  /// `transport` is not owned and may be null. If it is also an IAudioDeviceNotify it hears the device events.
  /// On return no call to the previous transport is running, so do not register from inside one.
  virtual int32_t RegisterAudioCallback(AudioTransport* transport) = 0;

  virtual int32_t Init() = 0;
  /// Stops whatever still runs. The module can be initialised again afterwards.
  virtual int32_t Terminate() = 0;
  virtual bool IsInitialized() const = 0;

  virtual int16_t GetPlayoutDeviceCount() = 0;
  virtual int16_t GetRecordingDeviceCount() = 0;
  /// `name` and `id` (which may be null) are buffers of kDeviceTextBytes that receive UTF-8.
  virtual int32_t GetPlayoutDeviceName(uint16_t index, char* name, char* id) = 0;
  virtual int32_t GetRecordingDeviceName(uint16_t index, char* name, char* id) = 0;
  /// The live lists of active devices, owned by the module; null when there is none.
  virtual DeviceIdNameMap* GetRecordingDeviceMap() = 0;
  virtual DeviceIdNameMap* GetPlayoutDeviceMap() = 0;

  // A device is selected while its stream is not initialised.
  virtual int32_t SetPlayoutDevice(const wchar_t* id) = 0;
  virtual int32_t SetPlayoutDevice(DefaultDeviceRole role) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(const wchar_t* id) = 0;
  virtual int32_t SetRecordingDevice(DefaultDeviceRole role) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;

  // A stream is initialised (its format is negotiated), then started. Stopping undoes both.
  virtual int32_t QueryPlayoutAvailable(bool* available) = 0;
  virtual int32_t InitPlayout() = 0;
  virtual bool IsPlayoutInitialized() const = 0;
  virtual int32_t QueryRecordingAvailable(bool* available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool IsRecordingInitialized() const = 0;

  // A stream whose thread has ended on an error still counts as running until it is stopped.
  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool IsPlaying() const = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool IsRecording() const = 0;

  /// With analog gain control on, the transport hears the microphone level and may ask for a new one.
  virtual int32_t EnableAnalogAgc(bool enable) = 0;
  virtual bool IsAnalogAgcEnabled() const = 0;

  virtual int32_t SetWaveOutputVolume(uint16_t left, uint16_t right) = 0;
  virtual int32_t GetWaveOutputVolume(uint16_t* left, uint16_t* right) = 0;

  // The volume, mute and boost controls of a device need these first.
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

  // Stereo is a preference in the negotiation, set while the stream is not initialised.
  virtual int32_t QueryStereoPlayoutAvailable(bool* available) = 0;
  virtual int32_t EnableStereoPlayout(bool enable) = 0;
  virtual int32_t IsStereoPlayoutEnabled(bool* enabled) = 0;
  virtual int32_t QueryStereoRecordingAvailable(bool* available) = 0;
  virtual int32_t EnableStereoRecording(bool enable) = 0;
  virtual int32_t IsStereoRecordingEnabled(bool* enabled) = 0;
  virtual int32_t SelectRecordingChannel(ChannelSelection channel) = 0;
  virtual int32_t GetSelectedRecordingChannel(ChannelSelection* channel) = 0;

  /// A fixed buffer is 10 to 250 ms long; an adaptive one ignores the size.
  virtual int32_t ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) = 0;
  virtual int32_t GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) = 0;
  virtual int32_t PlayoutDelay(uint16_t* delay_ms) = 0;
  virtual int32_t RecordingDelay(uint16_t* delay_ms) = 0;
  virtual int32_t GetCpuLoad(uint16_t* load) = 0;

  // Raw 16-bit PCM of what is played and captured, for debugging.
  virtual int32_t StartOutputFileRecording(const char* utf8_path) = 0;
  virtual int32_t StopOutputFileRecording() = 0;
  virtual int32_t StartInputFileRecording(const char* utf8_path) = 0;
  virtual int32_t StopInputFileRecording() = 0;

  virtual int32_t SetRecordingSampleRate(uint32_t rate_hz) = 0;
  virtual int32_t GetRecordingSampleRate(uint32_t* rate_hz) = 0;
  virtual int32_t SetPlayoutSampleRate(uint32_t rate_hz) = 0;
  virtual int32_t GetPlayoutSampleRate(uint32_t* rate_hz) = 0;

  virtual int32_t ResetAudioDevice() = 0;
  virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
  virtual int32_t GetLoudspeakerStatus(bool* enabled) = 0;

  // The system's own echo canceller.
  virtual bool IsBuiltInAecAvailable() const { return false; }
  virtual int32_t EnableBuiltInAec(bool /*enable*/) { return -1; }
  virtual bool IsBuiltInAecEnabled() const { return false; }

  /// Plays what the microphone records through the playout stream.
  virtual bool SetPlayBackModeOn(bool on) = 0;

  // Loopback: captures what the default render endpoint plays, and the selected one when it is another.
  virtual bool InitRecordfromRenderDevice(bool low_latency) = 0;
  virtual bool StopRecordfromRender() = 0;
  virtual bool StartRecordfromRender() = 0;

  // Places held in the virtual table; they give 0.
  virtual int32_t SpareQueryA() = 0;
  virtual int32_t SpareQueryB() = 0;
};

/// A module without references: take the first with AddRef and end it with Release. `id` marks its traces.
/// Null when `layer` has no device on this system.
AudioDeviceModule* CreateAudioDeviceModule(int32_t id, AudioLayer layer);

}  // namespace vozerididozirar
