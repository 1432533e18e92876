// The exported engine functions, and the facade through which clients reach the core.

#include <ravoaudio/audio_engine.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "core/audio_core.h"
#include "core/log_folder.h"
#include "core/player/audio_file_player_impl.h"
#include "core/streams/audio_channel.h"
#include "core/streams/audio_frame_packer.h"
#include "core/streams/audio_frame_player.h"
#include "core/volume_range.h"
#include "preproc/echo_params.h"
#include "statistics/statics_request.h"
#include "system/clock.h"
#include "system/log.h"
#include "system/text.h"

namespace varadid {
namespace {

using vozerididozirar::WideToUtf8;

CAudioCore& Core() { return *CAudioCore::Instance(); }

template <typename T>
void WriteIfAsked(T* destination, T value) {
  if (destination) *destination = value;
}

/// Has no state: only a reference on the core, which Create takes.
class CAudioEngine final : public IAudioEngine {
 public:
  static IAudioEngine* Create() {
    if (!CAudioCore::AddEngineRef()) return nullptr;
    IAudioEngine* engine = new (std::nothrow) CAudioEngine;
    if (!engine) CAudioCore::ReleaseEngineRef();
    return engine;
  }
  ~CAudioEngine() override { CAudioCore::ReleaseEngineRef(); }
  void Destroy() override { delete this; }

  void Start(AudioEngineFeature feature) override { Core().Start(feature); }
  void Stop() override { Core().Stop(); }
  bool IsInPhoneCall() override { return Core().IsInPhoneCall(); }

  // Listeners.
  void AddAudioEngineNotify(IAudioEngineNotify* listener) override { Core().AddAudioEngineNotify(listener); }
  void RemoveAudioEngineNotify(IAudioEngineNotify* listener) override { Core().RemoveAudioEngineNotify(listener); }
  void setlistener(IAudioInfoNotify* listener) override { Core().setlistener(listener); }
  void Removelistener(IAudioInfoNotify* listener) override { Core().Removelistener(listener); }

  // Streams.
  IAudioChannel* CreateAudioChannel() override { return new (std::nothrow) CAudioChannel(Core()); }
  IAudioFramePacker* CreateAudioFramePacker() override { return new (std::nothrow) CAudioFramePacker(Core()); }
  IAudioFramePlayer* CreateAudioFramePlayer() override { return new (std::nothrow) CAudioFramePlayer(Core()); }
  IAudioCapture* CreateAudioCapture() override { return Core().CreateAudioCapture(); }
  IAudioRender* CreateAudioRender() override { return Core().CreateAudioRender(); }
  IAudioFilePlayer* CreateAudioFilePlayer() override {
    return new (std::nothrow) AudioFilePlayerImpl(Core().GetAudioFilePlayerMgr());
  }

  // The choice of devices.
  void ResetRecordingDevice(const wchar_t* device_id) override {
    if (!device_id) return;
    AudioLog("ResetRecordingDevice, device ID: %s", WideToUtf8(device_id).c_str());
    Core().ResetRecordingDevice(device_id, /*force=*/false);
  }
  void ResetPlayoutDevice(const wchar_t* device_id) override {
    if (!device_id) return;
    AudioLog("ResetPlayoutDevice, device ID: %s", WideToUtf8(device_id).c_str());
    Core().ResetPlayoutDevice(device_id, /*force=*/false);
  }
  AudioDeviceRecordList GetRecordingDeviceNames() override {
    return Core().GetRecordingDevices().Records(Core().GetDeviceModule().get());
  }
  AudioDeviceRecordList GetPlayoutDeviceNames() override {
    return Core().GetPlayoutDevices().Records(Core().GetDeviceModule().get());
  }
  const wchar_t* GetRecordingDevicesWithId(int32_t* count) override {
    return Core().GetRecordingDevices().Text(Core().GetDeviceModule().get(), count);
  }
  const wchar_t* GetPlayoutDevicesWithId(int32_t* count) override {
    return Core().GetPlayoutDevices().Text(Core().GetDeviceModule().get(), count);
  }
  AudioDeviceRecordList GetRecordingDeviceNameList() override { return GetRecordingDeviceNames(); }
  AudioDeviceRecordList GetPlayoutDeviceNameList() override { return GetPlayoutDeviceNames(); }
  const wchar_t* GetRecordingDeviceList(int32_t* count) override { return GetRecordingDevicesWithId(count); }
  const wchar_t* GetPlayoutDeviceList(int32_t* count) override { return GetPlayoutDevicesWithId(count); }

  // The speaker.
  bool SetSpeakerVolume(int32_t percent) override { return Core().SetSpeakerVolume(percent); }
  uint32_t GetSpeakerVolumeRange() override { return Core().GetSpeakerVolumeRange(); }
  uint32_t GetSpeakerVolume() override { return Core().GetSpeakerVolume(); }
  bool SetVirtualSpeakerVolume(int32_t percent) override { return Core().SetVirtualSpeakerVolume(percent); }
  bool SetLoudspeakerStatus(bool on) override { return Core().SetLoudspeakerStatus(on); }
  bool GetLoudspeakerStatus() override { return Core().IsLoudspeakerOn(); }
  void SetOutputVolume(int32_t percent) override {
    AudioLog("SetOutputVolume, scale: %d", percent);
    SetSpeakerVolume(percent);
  }
  uint32_t GetOutputVolume() override {
    const uint32_t volume = GetSpeakerVolume();
    AudioLog("GetOutputVolume, scale: %d", volume);
    return volume;
  }
  void SetOutputMute(bool mute) override {
    AudioLog("SetOutputMute: %d", mute);
    Core().SetPlayoutMute(mute);
  }
  bool GetOutputMute() override {
    AudioLog("GetOutputMute");
    return Core().GetPlayoutMute();
  }

  // The microphone.
  bool SetMicrophoneVolume(int32_t percent) override { return Core().SetMicrophoneVolume(percent); }
  bool SetVirtualMicVolume(int32_t percent) override { return Core().SetVirtualMicVolume(percent); }
  void SetInputVolume(int32_t percent) override {
    AudioLog("SetInputVolume, scale: %d", percent);
    SetMicrophoneVolume(percent);
  }
  int32_t GetInputVolume() override;
  void SetMicrophoneBoost(bool enable, bool on_device, int32_t percent) override;
  void GetMicrophoneBoost(bool* enabled, bool* available, int32_t* scale, bool of_virtual_volume) override;
  void SetInputMute(bool mute) override {
    AudioLog("SetInputMute: %d", mute);
    Core().SetCaptureMute(mute);
  }
  bool GetInputMute() override {
    AudioLog("GetInputMute");
    return Core().GetCaptureMute();
  }

  // The capture mix.
  void SetAudioSourceType(AudioSourceType type) override { Core().SetAudioSourceType(type); }
  void SetCaptureOutputFormat(int32_t sample_rate_hz, int32_t channels) override {
    Core().SetCaptureOutputFormat(sample_rate_hz, channels);
  }
  void PushOuterData(const void* data, uint32_t bytes, uint32_t sample_rate_hz, uint32_t channels, int32_t reserved,
                     bool is_float) override {
    Core().PushOuterData(data, bytes, sample_rate_hz, channels, reserved, is_float);
  }
  bool SetRecordfromRenderDevice(bool on) override { return Core().SetRecordfromRenderDevice(on); }
  void SetLoopbackMixMode(bool on) override { Core().SetLoopbackMixMode(on); }
  bool SetLowLatencyMode(bool on) override { return Core().SetLowLatencyMode(on); }
  bool SetPlayBackModeOn(bool on) override { return Core().SetPlayBackModeOn(on); }
  bool IsPlayBackModeOn() override { return Core().IsPlayBackModeOn(); }

  // Karaoke.
  void StartKalaok() override {
    AudioLog("StartKalaok");
    SetAudioSourceType(kAudioSourceMicOuterLoopback);
    SetRecordfromRenderDevice(true);
  }
  void StopKalaok() override {
    AudioLog("StopKalaok");
    SetRecordfromRenderDevice(false);
    SetAudioSourceType(kAudioSourceMic);
  }
  void SetKalaokVolume(bool enable, int32_t percent) override {
    AudioLog("SetKalaokVolume, scale: %d", percent);
    Core().GetDefaultLoopbackVolume().SetEnabled(enable);
    Core().GetSelectedLoopbackVolume().SetEnabled(enable);
    Core().SetVirtualLoopbackVolume(percent);
  }
  uint32_t GetKalaokVolume() override {
    const uint32_t percent =
        std::max(Core().GetDefaultLoopbackVolume().GetPercent(), Core().GetSelectedLoopbackVolume().GetPercent());
    AudioLog("GetKalaokVolume, scale: %d", percent);
    return percent;
  }

  // Processing.
  void EnableEchoCancellation(bool enable) override { Core().EnableEchoCancellation(enable); }
  void EnableNoiseSuppression(bool enable) override { Core().EnableNoiseSuppression(enable); }
  void EnableAutoGainControl(bool enable) override { Core().EnableAutoGainControl(enable); }
  void ResetEchoCancellation() override { Core().ResetEchoCancellation(); }
  void SetVoiceDetectionMode(int32_t mode) override { Core().SetVoiceDetectionMode(mode); }
  void SetAECEnabled(bool enable) override {
    AudioLog("SetAECEnabled: %d", enable);
    EnableEchoCancellation(enable);
  }
  void SetDenoiseEnabled(bool enable) override {
    AudioLog("SetDenoiseEnabled: %d", enable);
    EnableNoiseSuppression(enable);
  }
  void SetAGCEnabled(bool enable) override {
    AudioLog("SetAGCEnabled: %d", enable);
    EnableAutoGainControl(enable);
  }
  bool IsAECEnabled() override { return Core().IsEchoCancellationEnabled(); }
  bool IsDenoiseEnabled() override { return Core().IsNoiseSuppressionEnabled(); }
  bool IsAGCEnabled() override { return Core().IsAutoGainControlEnabled(); }

  // Recorders and debugging aids.
  bool StartAudioSaver(const char* path) override { return Core().StartAudioSaver(path); }
  bool StopAudioSaver() override { return Core().StopAudioSaver(); }
  bool StartPlaybackAudioRecord(IPlaybackAudioRecordNotify* listener) override {
    return Core().StartPlaybackAudioRecord(listener);
  }
  bool StopPlaybackAudioRecord() override { return Core().StopPlaybackAudioRecord(); }
  void StartDebugRecording(const char* folder) override { Core().StartDebugRecording(folder); }
  void StopDebugRecording() override { Core().StopDebugRecording(); }
  void WriteEventLog(const char* text) override { Core().WriteEventLog(text); }
  void StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise, const char* output,
                      const char* input) override {
    Core().StartStageDump(after_high_pass, after_echo, after_noise, output, input);
  }
  void StopStageDump() override { Core().StopStageDump(); }
  void OpenTestInputFiles(const char* near_end_path, const char* far_end_path) override {
    Core().OpenTestInputFiles(near_end_path, far_end_path);
  }
  void CloseTestInputFiles() override { Core().CloseTestInputFiles(); }

  // Statistics.
  IAudioStaticsReq* CreateAudioStaticsReq() override { return new (std::nothrow) CAudioStaticsReq; }
  int32_t RequestStreamStatics(const uint64_t& stream_id, const uint8_t* key_list, uint32_t key_list_length,
                               audioEnginePack::Pack* pack, int32_t* length) override {
    return Core().Statistics().RequestStreamStatics(stream_id, key_list, key_list_length, pack, length);
  }
  int32_t RequestGlobalStatics(const uint8_t* key_list, uint32_t key_list_length, audioEnginePack::Pack* pack,
                               int32_t* length) override {
    return Core().Statistics().RequestGlobalStatics(key_list, key_list_length, pack, length);
  }
  int32_t RequestStaticsV3(uint64_t stream_id, IAudioStaticsReq* request, const char* anchor_info,
                           int32_t anchor_info_length) override {
    return Core().Statistics().RequestStaticsV3(stream_id, request, anchor_info, anchor_info_length);
  }

  // For mobile platforms.
  bool SetBuildInMicLocation(int32_t location) override { return Core().SetBuildInMicLocation(location); }
  bool RecoverAudioMode() override { return Core().RecoverAudioMode(); }
  void EnablePhoneAdaptation(bool enable) override { CAudioCore::EnablePhoneAdaptation(enable); }
  void SetIOSBroadcastHold(bool) override {}

  // The core holds no voice effects.
  void SetVoiceChangerEnable(bool) override {}
  void SetSemitone(float) override {}
  void SetReverbEnable(bool) override {}
  void SetReverbParam(int32_t, int32_t, int32_t, int32_t, double, int32_t) override {}
  void SetReverbExEnable(bool) override {}
  void SetReverbExParam(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t) override {}

  void ReservedSlot4(int32_t) override {}
  void ReservedSlot29(int32_t) override {}
  void ReservedSlot36(int32_t) override {}
  void ReservedSlot37(int32_t) override {}
  bool ReservedSlot51(int32_t) override { return false; }

 private:
  CAudioEngine() = default;
};

int32_t CAudioEngine::GetInputVolume() {
  uint32_t volume = 0;
  uint32_t span = 0;
  if (const auto device = Core().GetDeviceModule()) {
    device->MicrophoneVolume(&volume);
    span = VolumeRange::OfMicrophone(*device).Span();
  }
  const int32_t percent = span == 0 ? 0 : RoundToInt(volume * 100.0 / span);
  AudioLog("GetInputVolume, scale: %d", percent);
  return percent;
}

void CAudioEngine::SetMicrophoneBoost(bool enable, bool on_device, int32_t percent) {
  AudioLog("SetMicrophoneBoost, scale: %d", percent);
  if (const auto device = Core().GetDeviceModule(); device && on_device) device->SetMicrophoneBoost(enable);
  Core().GetVirtualMicVolume().SetEnabled(enable);
  Core().SetVirtualMicVolume(percent);
}

void CAudioEngine::GetMicrophoneBoost(bool* enabled, bool* available, int32_t* scale, bool of_virtual_volume) {
  const auto device = Core().GetDeviceModule();
  bool device_has_boost = false;
  if (device) device->QueryMicrophoneBoostAvailable(&device_has_boost);
  WriteIfAsked(available, device_has_boost);

  if (of_virtual_volume) {
    const CVolumeScaler& stage = Core().GetVirtualMicVolume();
    WriteIfAsked(enabled, stage.IsEnabled());
    WriteIfAsked(scale, static_cast<int32_t>(stage.GetPercent()));
    return;
  }
  bool boost_on = false;
  if (device) device->GetMicrophoneBoost(&boost_on);
  WriteIfAsked(enabled, boost_on);
  WriteIfAsked(scale, boost_on ? -1 : 0);
}

CCountedLock gParametersLock;  // Engines may be created on several threads at once.

void ParseParameters(std::string_view text) {
  const CCountedLockGuard guard(gParametersLock);
  ParseEchoParamText(text, &gEapParams, &gApipParams, &gEdepParams, &gAcpParams);
}

}  // namespace
}  // namespace varadid

varadid::IAudioEngine* CreateAudioEngine(const char* parameters, int32_t parameters_length, const char* log_folder,
                                         AudioLogCallback log_callback) {
  varadid::InstallLogCallback(log_callback);
  AudioLog("CreateAudioEngine: %d", CalcTickCount());
  varadid::SetLogFolder(log_folder);
  if (parameters && parameters_length >= 0) {
    varadid::ParseParameters({parameters, static_cast<size_t>(parameters_length)});
  }
  return varadid::CAudioEngine::Create();
}

int32_t GetAudioEngineFeature() { return varadid::gAudioEngineFeature; }

const char* GetAudioEngineVersion() { return varadid::kEngineVersion; }

int32_t SetAndroidAudioDeviceObjects(int32_t first, int32_t second, int32_t third, bool flag) {
  AudioLog("SetAndroidAudioDeviceObjects: %d, %d, %d, %d", first, second, third, flag);
  AudioLog("SetAndroidAudioDeviceObjects: [%d, %d, %d]", first, second, third);
  return -1;
}
