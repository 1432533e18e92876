#pragma once

#include <ravoaudio/api.h>
#include <ravoaudio/audio_engine_notify.h>
#include <ravoaudio/audio_info_notify.h>
#include <ravoaudio/audio_types.h>
#include <ravoaudio/pack.h>
#include <ravoaudio/statics.h>
#include <ravoaudio/utilities.h>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace varadid {

class IAudioCapture;
class IAudioChannel;
class IAudioFilePlayer;
class IAudioFramePacker;
class IAudioFramePlayer;
class IAudioRender;
class IPlaybackAudioRecordNotify;

/// One entry of a device list. Both texts end with a zero, and are cut where they would not fit.
struct AudioDeviceRecord {
  static constexpr size_t kTextLength = 512;

  wchar_t id[kTextLength];  ///< For ResetRecordingDevice() or ResetPlayoutDevice().
  wchar_t name[kTextLength];
};

/// Crosses the library's boundary by value, so its user needs the library's C++ runtime. A client built with another
/// one reads the lists as text, with IAudioEngine::GetRecordingDeviceList() and GetPlayoutDeviceList().
using AudioDeviceRecordList = std::deque<AudioDeviceRecord>;

/// The audio engine: devices, processing, and the streams that carry audio to and from the client.
///
///     IAudioEngine* engine = CreateAudioEngine(nullptr, 0, nullptr, &Log);
///     engine->EnableEchoCancellation(true);
///     engine->Start(kFeatureVOIP);
///     IAudioChannel* channel = engine->CreateAudioChannel();
///     ...
///     channel->Destroy();
///     engine->Stop();
///     engine->Destroy();
///
/// **Ownership.** All engine objects of a process are handles on one engine, and share its scenario, settings and
/// listeners. Whatever a Create operation gives belongs to the caller, is null when memory runs out, and must be
/// destroyed, with its own Destroy(), *before the last engine object is*.
///
/// **Threads.** Any thread may call any operation. Devices are opened, switched and adjusted by a thread of the engine,
/// within 50 ms of the call that asks for it; everything else holds from the next 10 ms block on. From inside a call
/// that the engine makes to the client, the plain setters and getters are safe, but creating or destroying an engine,
/// Start(), Stop(), and starting or stopping a recorder are not.
///
/// **Paths** are UTF-8, or else in the system's code page. The order of the operations is part of the binary interface.
class IAudioEngine {
 public:
  virtual ~IAudioEngine() = default;

  /// Deletes this object. With the last one the devices are closed and the engine's threads end before this returns.
  virtual void Destroy() = 0;

  /// Enters a scenario, unless it is the current one. It decides which devices run:
  ///
  /// | scenario              | microphone                 | speaker               |
  /// |-----------------------|----------------------------|-----------------------|
  /// | kFeatureVOIP, HDVOIP  | always                     | always                |
  /// | kFeatureCommon        | while a capture is started | always                |
  /// | kFeatureSpeechMsg     | from the first capture on  | from the first render |
  /// | kFeatureLiveBroadcast | while a capture is started | from the first render |
  ///
  /// In a voice call each direction waits for the other, so without a microphone the speaker stays silent too. A live
  /// broadcast leaves the microphone untouched as long as all processing is off and nothing is played.
  /// Entering a scenario switches loopback capture and play-back mode off: ask for them afterwards.
  virtual void Start(AudioEngineFeature feature) = 0;
  /// Leaves the current scenario for the one started before it, and stops the audio saver. After the last one the
  /// devices stop; the speaker alone stays open for another 30 s if the microphone was not running.
  virtual void Stop() = 0;

  virtual void ReservedSlot4(int32_t) = 0;

  /// The listener is not owned. Null, and a listener that is already there, are ignored.
  virtual void AddAudioEngineNotify(IAudioEngineNotify* listener) = 0;
  /// Once this returns, the listener is not called any more.
  virtual void RemoveAudioEngineNotify(IAudioEngineNotify* listener) = 0;

  /// Moves to the device with an id from the lists; L"default" follows the system's default. Null is ignored.
  virtual void ResetRecordingDevice(const wchar_t* device_id) = 0;
  virtual void ResetPlayoutDevice(const wchar_t* device_id) = 0;

  virtual IAudioChannel* CreateAudioChannel() = 0;
  virtual IAudioFramePacker* CreateAudioFramePacker() = 0;
  virtual IAudioFramePlayer* CreateAudioFramePlayer() = 0;
  virtual IAudioCapture* CreateAudioCapture() = 0;
  virtual IAudioRender* CreateAudioRender() = 0;
  virtual IAudioFilePlayer* CreateAudioFilePlayer() = 0;
  virtual IAudioStaticsReq* CreateAudioStaticsReq() = 0;

  /// The entry L"default", then the active devices in the order of their ids.
  virtual AudioDeviceRecordList GetRecordingDeviceNames() = 0;
  virtual AudioDeviceRecordList GetPlayoutDeviceNames() = 0;

  /// Sets the device's volume once a scenario runs. A percentage outside 0..100 leaves the device as it is.
  /// False when the system's audio could not be initialised.
  virtual bool SetSpeakerVolume(int32_t percent) = 0;
  /// The size of the speaker's volume range, and its volume now. Both are in the device's units, *not* in percent.
  virtual uint32_t GetSpeakerVolumeRange() = 0;
  virtual uint32_t GetSpeakerVolume() = 0;
  /// As SetSpeakerVolume().
  virtual bool SetMicrophoneVolume(int32_t percent) = 0;

  /// Loudspeaker or earpiece. Windows has no such routing, but a change reopens the devices of a voice call.
  virtual bool SetLoudspeakerStatus(bool on) = 0;
  virtual bool GetLoudspeakerStatus() = 0;

  /// A gain on the mix of all renders; 100 leaves it as it is, and more amplifies.
  virtual bool SetVirtualSpeakerVolume(int32_t percent) = 0;
  /// A gain on the microphone, ahead of all processing. It acts only while SetMicrophoneBoost() has it enabled.
  virtual bool SetVirtualMicVolume(int32_t percent) = 0;

  /// Chooses what the captures hear. A value that is no AudioSourceType is ignored.
  virtual void SetAudioSourceType(AudioSourceType type) = 0;
  /// Feeds interleaved PCM to the captures, if the source type includes it. `data` is copied, and may be of any length.
  ///
  /// Push at the pace of the clock. While the microphone runs, the audio is mixed into it after 50 ms have gathered,
  /// and beyond half a second the oldest is dropped. Otherwise it reaches the captures during this call, on this
  /// thread; so do not push from a capture's sink or the raw-audio listener.
  ///
  /// `sample_rate_hz` is from 100 to 192000. Of more than two channels the first two are used, and 0 stands for the
  /// count of the output format. A push of more than 48000 sample frames is dropped. Pass 0 for `reserved`.
  virtual void PushOuterData(const void* data, uint32_t bytes, uint32_t sample_rate_hz, uint32_t channels,
                             int32_t reserved, bool is_float) = 0;

  /// The three processing switches start off, and last across scenarios.
  virtual void EnableEchoCancellation(bool enable) = 0;
  virtual void ReservedSlot29(int32_t) = 0;
  virtual void EnableNoiseSuppression(bool enable) = 0;
  virtual void EnableAutoGainControl(bool enable) = 0;
  /// Has echo control learn the room anew; the microphone is silent for 400 ms meanwhile.
  virtual void ResetEchoCancellation() = 0;
  /// How readily a block is taken for voice: from 0 to 3, initially 2. Other values are ignored.
  virtual void SetVoiceDetectionMode(int32_t mode) = 0;

  /// The voice effects are accepted and have no effect.
  virtual void SetVoiceChangerEnable(bool enable) = 0;
  virtual void SetSemitone(float semitones) = 0;
  virtual void ReservedSlot36(int32_t) = 0;
  virtual void ReservedSlot37(int32_t) = 0;
  virtual void SetReverbEnable(bool enable) = 0;
  virtual void SetReverbParam(int32_t, int32_t, int32_t, int32_t, double, int32_t) = 0;
  virtual void SetReverbExEnable(bool enable) = 0;
  virtual void SetReverbExParam(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t) = 0;

  /// Records what echo control sees and gives as farend.wav, nearend.wav, out.wav and delay.wav, beside an empty
  /// eventlog.txt. `folder` ends with a path separator; null stands for the root of drive E. Ends a running recording.
  virtual void StartDebugRecording(const char* folder) = 0;
  /// Writes the microphone at five points of its processing, as raw 16-bit stereo at 32000 Hz. Null skips a point.
  virtual void StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise,
                              const char* output, const char* input) = 0;
  /// Puts two looping files of raw 16-bit PCM at 32000 Hz in the place of the microphone (stereo) and of the far end
  /// that echo control sees (mono); a voice call plays the latter too. Null stands for nearend_test.pcm or
  /// farend_test.pcm in the root of drive E. A file that cannot be opened leaves its side as the devices have it.
  virtual void OpenTestInputFiles(const char* near_end_path, const char* far_end_path) = 0;
  /// Accepted during a debug recording; the text is not kept.
  virtual void WriteEventLog(const char* text) = 0;
  virtual void StopDebugRecording() = 0;
  virtual void StopStageDump() = 0;
  virtual void CloseTestInputFiles() = 0;

  /// Plays what the captures hear on the speaker as well. False when the system has no audio.
  virtual bool SetPlayBackModeOn(bool on) = 0;
  virtual bool IsPlayBackModeOn() = 0;
  virtual bool ReservedSlot51(int32_t) = 0;
  /// Loopback capture: records what the system plays, for the source types that include it. Switching it off waits,
  /// for 2 s at most, until it has stopped. False when the system has no audio.
  virtual bool SetRecordfromRenderDevice(bool on) = 0;

  /// These four serve mobile platforms. Here they change nothing.
  virtual bool SetBuildInMicLocation(int32_t location) = 0;
  virtual bool RecoverAudioMode() = 0;
  virtual void EnablePhoneAdaptation(bool enable) = 0;
  virtual void SetIOSBroadcastHold(bool hold) = 0;

  /// Records the mix of what is captured and played to an AAC file, until StopAudioSaver() or Stop().
  /// False when the file cannot be made. While one is being written, this changes nothing and gives true.
  virtual bool StartAudioSaver(const char* path) = 0;
  virtual bool StopAudioSaver() = 0;
  virtual bool IsInPhoneCall() = 0;
  /// Hands the same mix to `listener`, which is not owned, while a render is started.
  virtual bool StartPlaybackAudioRecord(IPlaybackAudioRecordNotify* listener) = 0;
  /// Once this returns, the listener is not called any more.
  virtual bool StopPlaybackAudioRecord() = 0;

  /// Sets the one raw-audio listener, which is not owned, and removes the one before. Null is ignored.
  virtual void setlistener(IAudioInfoNotify* listener) = 0;
  /// Removes the raw-audio listener, whichever it is; null is ignored. Waits for the calls in progress, so the listener
  /// can be deleted afterwards. From inside one of them it does not wait, but no further call begins.
  virtual void Removelistener(IAudioInfoNotify* listener) = 0;

  /// The format in which the sources are mixed, before each capture converts to its own. Initially 44100 Hz stereo.
  /// Ignored unless it has 1 or 2 channels, at least 100 Hz, and at most 3840 samples in 10 ms.
  virtual void SetCaptureOutputFormat(int32_t sample_rate_hz, int32_t channels) = 0;

  /// Other names of GetRecordingDevicesWithId(), GetRecordingDeviceNames() and their playout twins.
  virtual const wchar_t* GetRecordingDeviceList(int32_t* count) = 0;
  virtual AudioDeviceRecordList GetRecordingDeviceNameList() = 0;
  virtual const wchar_t* GetPlayoutDeviceList(int32_t* count) = 0;
  virtual AudioDeviceRecordList GetPlayoutDeviceNameList() = 0;

  /// SetMicrophoneVolume().
  virtual void SetInputVolume(int32_t percent) = 0;
  /// The microphone's volume now, in percent.
  virtual int32_t GetInputVolume() = 0;
  /// SetSpeakerVolume().
  virtual void SetOutputVolume(int32_t percent) = 0;
  /// GetSpeakerVolume(): in the device's units, unlike its setter.
  virtual uint32_t GetOutputVolume() = 0;

  /// Silences the microphone and the loopback, but not pushed audio. The captures go on receiving blocks.
  virtual void SetInputMute(bool mute) = 0;
  /// Silences the renders, which go on being pulled.
  virtual void SetOutputMute(bool mute) = 0;
  virtual bool GetInputMute() = 0;
  virtual bool GetOutputMute() = 0;

  /// Karaoke: selects kAudioSourceMicOuterLoopback and switches loopback capture on.
  virtual void StartKalaok() = 0;
  /// Switches loopback capture off and selects kAudioSourceMic.
  virtual void StopKalaok() = 0;
  /// A gain on the loopback, which acts while `enable` is true.
  virtual void SetKalaokVolume(bool enable, int32_t percent) = 0;
  virtual uint32_t GetKalaokVolume() = 0;

  /// Other names of the three processing switches, and their states.
  virtual void SetAGCEnabled(bool enable) = 0;
  virtual bool IsAGCEnabled() = 0;
  virtual void SetAECEnabled(bool enable) = 0;
  virtual bool IsAECEnabled() = 0;
  virtual void SetDenoiseEnabled(bool enable) = 0;
  virtual bool IsDenoiseEnabled() = 0;

  /// Enables or disables the virtual microphone volume and sets it; with `on_device`, switches the device's boost too.
  virtual void SetMicrophoneBoost(bool enable, bool on_device, int32_t percent) = 0;
  /// `available` tells whether the device has a boost. With `of_virtual_volume` the other two describe the virtual
  /// microphone volume; without, the device's boost, with a `scale` of -1 for on and 0 for off. Each may be null.
  virtual void GetMicrophoneBoost(bool* enabled, bool* available, int32_t* scale, bool of_virtual_volume) = 0;

  /// While on, loopback is only ever mixed into microphone or pushed blocks. While off, as initially, it goes straight
  /// to the captures whenever the microphone does not run.
  virtual void SetLoopbackMixMode(bool on) = 0;
  /// Mixes loopback and pushed audio from their first block on, without the 50 ms that ride out uneven delivery.
  virtual bool SetLowLatencyMode(bool on) = 0;

  /// Reads counters. `key_list` holds, per entry, a little-endian 32-bit AudioStaticsKey and a byte that asks for a
  /// reset after reading. Each is answered with a 64-bit value in `pack`, and `length` receives all that `pack` holds.
  /// `stream_id` is a capture's or a render's GetId(). Returns 0, or -1 for an unknown stream or a null `pack`.
  virtual int32_t RequestStreamStatics(const uint64_t& stream_id, const uint8_t* key_list, uint32_t key_list_length,
                                       audioEnginePack::Pack* pack, int32_t* length) = 0;
  virtual int32_t RequestGlobalStatics(const uint8_t* key_list, uint32_t key_list_length, audioEnginePack::Pack* pack,
                                       int32_t* length) = 0;
  /// Puts the stream's history since its last report into `request`, as JSON. `anchor_info` is only logged.
  /// Returns 0, or -1 for an unknown stream or a request that CreateAudioStaticsReq() did not make.
  virtual int32_t RequestStaticsV3(uint64_t stream_id, IAudioStaticsReq* request, const char* anchor_info,
                                   int32_t anchor_info_length) = 0;

  /// The device list as one text: each id and each name followed by " /0 ", and "/0" at the end. `count`, which may be
  /// null, receives the number of devices, L"default" included. The text belongs to the engine, and is valid until
  /// any thread asks for the same list again.
  virtual const wchar_t* GetRecordingDevicesWithId(int32_t* count) = 0;
  virtual const wchar_t* GetPlayoutDevicesWithId(int32_t* count) = 0;
};

}  // namespace varadid

/// A new engine object, or null when memory runs out. The first one starts the engine and waits, for 10 s at most,
/// until the system's audio is initialised; a machine without devices is no failure. No device runs before Start().
///
/// `parameters` is null or `parameters_length` bytes of "key=value" entries separated by commas. `log_folder` may be
/// null. The first `log_callback` that is not null is kept until the process ends.
RAVOAUDIO_API varadid::IAudioEngine* CreateAudioEngine(const char* parameters, int32_t parameters_length,
                                                       const char* log_folder, AudioLogCallback log_callback);

/// The AudioEngineFeature that was entered last; kFeatureCommon before the first.
RAVOAUDIO_API int32_t GetAudioEngineFeature();

RAVOAUDIO_API const char* GetAudioEngineVersion();

/// Not supported on this platform: always -1.
RAVOAUDIO_API int32_t SetAndroidAudioDeviceObjects(int32_t, int32_t, int32_t, bool);
