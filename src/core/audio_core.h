#pragma once

#include <ravoaudio/audio_engine.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/audio_info_notify_holder.h"
#include "core/debug_recorder.h"
#include "core/device_list.h"
#include "core/device_monitor.h"
#include "core/device_settings.h"
#include "core/engine_feature.h"
#include "core/engine_notify_mgr.h"
#include "core/mix_queue.h"
#include "core/mix_recorders.h"
#include "core/pcm_block.h"
#include "core/peripheral_status.h"
#include "core/player/audio_file_player_mgr.h"
#include "core/processing_slot.h"
#include "core/pushed_audio_buffer.h"
#include "core/shared_device_module.h"
#include "core/stream_activity.h"
#include "core/streams/audio_capture_mgr.h"
#include "core/streams/audio_render_mgr.h"
#include "core/streams/stream_host.h"
#include "core/test_input.h"
#include "device/audio_device_notify.h"
#include "device/audio_transport.h"
#include "mixing/block_mixer.h"
#include "mixing/volume_scaler.h"
#include "preproc/voice_activity_monitor.h"
#include "processing/audio_processing.h"
#include "statistics/core_statics.h"
#include "system/atomic_int32.h"
#include "system/thread.h"

namespace varadid {

inline constexpr char kEngineVersion[] = "ravoaudio_engine_win 1.0.0.5003";

/// The device thread's pace. Its periodic work is counted in passes, so a slow pass stretches the period.
inline constexpr uint32_t kPassMs = 50;
inline constexpr uint32_t kPassesPerSecond = 1000 / kPassMs;

/// The one engine of the process, behind every IAudioEngine; that header describes the operations of the same name.
///
/// Three kinds of thread meet here. *Clients* change settings, and leave what concerns a device as a wish. The *device
/// thread* alone starts, stops and configures the device module. The *audio threads* of that module carry the blocks
/// through the AudioTransport operations. Locks are ordered as in docs/locking.md.
///
/// Each group of operations below names the file that holds it.
class CAudioCore final : public vozerididozirar::AudioTransport,
                         public vozerididozirar::IAudioDeviceNotify,
                         public IEngineStatus,
                         public IStreamHost,
                         public FilePlayerHost {
 public:
  // audio_core.cpp: lifetime.

  /// Creates the core if there is none. Null when memory runs out.
  static CAudioCore* Instance();
  /// The first reference creates the core and the last one deletes it. False, with no reference, without a core.
  static bool AddEngineRef();
  static void ReleaseEngineRef();
  static void DestroyInstance();

  CAudioCore(const CAudioCore&) = delete;
  CAudioCore& operator=(const CAudioCore&) = delete;

  IAudioCapture* CreateAudioCapture() override;
  IAudioRender* CreateAudioRender() override;

  CAudioCoreStatics& Statistics() override { return statics_; }
  AudioFilePlayerMgr& GetAudioFilePlayerMgr() { return file_players_; }
  ProcessingSlot& GetProcessing() { return processing_; }
  CAudioEngineNotifyMgr& GetEngineNotifyMgr() { return engine_listeners_; }
  SharedDeviceModule::Pointer GetDeviceModule() const { return device_module_.Borrow(); }
  DeviceList& GetRecordingDevices() { return recording_devices_; }
  DeviceList& GetPlayoutDevices() { return playout_devices_; }
  CVolumeScaler& GetVirtualMicVolume() { return microphone_volume_stage_; }
  CVolumeScaler& GetDefaultLoopbackVolume() { return default_loopback_.volume; }
  CVolumeScaler& GetSelectedLoopbackVolume() { return selected_loopback_.volume; }

  /// What the core has asked the device module to start, whether or not that succeeded.
  bool IsPlaying() const { return playout_started_; }
  bool IsRecording() const override { return recording_started_; }
  bool IsLoopbackStarted() const { return loopback_started_; }

  int32_t CurrentFeature() const override { return gAudioEngineFeature; }
  bool IsBluetoothPlugged() const override { return peripherals_.GetBluetooth(); }
  bool IsHeadsetPlugged() const override { return peripherals_.GetHeadset(); }
  bool IsInPhoneCall() const override { return peripherals_.GetPhoneCall(); }
  bool IsLoudspeakerOn() const { return peripherals_.GetLoudspeaker(); }
  void CountRenderNoData() override { monitor_.CountRenderNoData(); }

  // device_thread.cpp: never from that thread.

  void CreateDeviceManagementThread();
  void ReleaseDeviceManagementThread();
  /// Lets a diagnostic tool take the core's place at the devices; null gives it back.
  void SetExternalTransport(AudioTransport* transport);

  // scenarios.cpp

  void Start(AudioEngineFeature feature);
  void Stop();

  // device_activation.cpp

  /// Has the next pass tell echo control of a new route, and reopen the devices of a voice call.
  void RequestDeviceRestart(bool request) { device_restart_requested_ = request; }
  /// Stops the loopback capture for the next activation to start it again. For the device thread.
  bool RestartRecordfromRender();

  // settings.cpp

  void EnableEchoCancellation(bool enable);
  void EnableNoiseSuppression(bool enable);
  void EnableAutoGainControl(bool enable);
  bool IsEchoCancellationEnabled() const override;
  bool IsNoiseSuppressionEnabled() const override;
  bool IsAutoGainControlEnabled() const override;
  void ResetEchoCancellation();
  void SetVoiceDetectionMode(int32_t mode);

  bool SetSpeakerVolume(int32_t percent);
  uint32_t GetSpeakerVolume();
  uint32_t GetSpeakerVolumeRange() const { return speaker_volume_span_; }
  bool SetMicrophoneVolume(int32_t percent);
  bool SetVirtualSpeakerVolume(int32_t percent);
  bool SetVirtualMicVolume(int32_t percent);
  bool SetVirtualLoopbackVolume(int32_t percent);

  void SetCaptureMute(bool mute) { capture_muted_ = mute; }
  void SetPlayoutMute(bool mute) { playout_muted_ = mute; }
  bool GetCaptureMute() const { return capture_muted_; }
  bool GetPlayoutMute() const { return playout_muted_; }

  bool SetLoudspeakerStatus(bool on);
  bool SetPlayBackModeOn(bool on);
  bool IsPlayBackModeOn() const { return play_back_mode_.Wanted(); }
  bool SetRecordfromRenderDevice(bool on);
  bool SetBuildInMicLocation(int32_t location);
  bool RecoverAudioMode();
  static void EnablePhoneAdaptation(bool enable);

  void SetCaptureOutputFormat(int32_t sample_rate_hz, int32_t channels);
  void setlistener(IAudioInfoNotify* listener);
  void Removelistener(IAudioInfoNotify* listener);
  void AddAudioEngineNotify(IAudioEngineNotify* listener);
  void RemoveAudioEngineNotify(IAudioEngineNotify* listener);
  /// With `force`, the device is reopened even if `id` is the chosen one.
  void ResetRecordingDevice(std::wstring_view id, bool force);
  void ResetPlayoutDevice(std::wstring_view id, bool force);

  // debug_aids.cpp

  void StartDebugRecording(const char* folder);
  void StopDebugRecording() { debug_recorder_.Stop(); }
  void WriteEventLog(const char* text) { debug_recorder_.WriteEvent(text); }
  void StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise, const char* output,
                      const char* input);
  void StopStageDump();
  void OpenTestInputFiles(const char* near_end_path, const char* far_end_path);
  void CloseTestInputFiles();

  bool StartAudioSaver(const char* path) { return recorders_.StartAudioSaver(path); }
  bool StopAudioSaver() { return recorders_.StopAudioSaver(); }
  bool StartPlaybackAudioRecord(IPlaybackAudioRecordNotify* listener) {
    return recorders_.StartPlaybackAudioRecord(listener);
  }
  bool StopPlaybackAudioRecord() { return recorders_.StopPlaybackAudioRecord(); }

  // capture_road.cpp, playout_road.cpp

  int32_t Recording(int16_t* samples, uint32_t samples_per_channel, uint8_t bytes_per_frame, uint8_t channels,
                    uint32_t sample_rate_hz, uint32_t total_delay_ms, int32_t clock_drift, uint32_t current_mic_level,
                    bool key_pressed, uint32_t& new_mic_level) override;
  int32_t NeedMorePlayData(uint32_t samples_per_channel, uint8_t bytes_per_frame, uint8_t channels,
                           uint32_t sample_rate_hz, int16_t* samples, uint32_t& samples_delivered,
                           int64_t* elapsed_time_ms, int64_t* ntp_time_ms) override;

  // external_sources.cpp: loopback and pushed audio.

  void Loopback(const int16_t* samples, uint32_t byte_count, uint32_t sample_rate_hz, uint32_t channels,
                int32_t channel_mask, int32_t reserved) override;
  void SelectLoopback(const int16_t* samples, uint32_t byte_count, uint32_t sample_rate_hz, uint32_t channels,
                      int32_t channel_mask, int32_t reserved) override;
  void PushOuterData(const void* data, uint32_t byte_count, uint32_t sample_rate_hz, uint32_t channels,
                     int32_t reserved, bool is_float) override;

  // capture_mix.cpp

  void SetAudioSourceType(AudioSourceType type) override;
  void ClearMixedBuffer() override;
  void SetLoopbackMixMode(bool on);
  bool SetLowLatencyMode(bool on);

  // device_events.cpp

  void OnBluetoothPlug(bool plugged) override;
  void OnHeadsetPlug(bool plugged) override;
  void OnReceivePhoneCall(bool in_call) override;
  void OnCaptureError(int32_t code) override;
  void OnRenderError(int32_t code) override;
  void OnRecordPermission(bool granted) override;
  void OnRecordingDevicePlugout() override;
  void OnRenderingDevicePlugout() override;
  void OnSystemDefaultRenderDeviceRefresh() override;
  void OnDeviceRefresh() override;

 private:
  using AudioDeviceModule = vozerididozirar::AudioDeviceModule;
  using AudioFrame = vozerididozirar::AudioFrame;

  /// A callback this much later than the device's buffer allows is late; one after this gap is a "block", and one
  /// after a whole second is logged.
  static constexpr uint32_t kLateMarginMs = 30;
  static constexpr uint32_t kBlockGapMs = 100;
  static constexpr uint32_t kLoggedGapMs = 1000;

  /// An operation of the raw-audio listener, and the statistics slot that is charged with its time.
  struct Tap {
    void (IAudioInfoNotify::*deliver)(const int16_t*, uint32_t, uint32_t, uint32_t, uint8_t);
    void (CAudioStreamStatics::*add_elapse)(uint32_t);
  };

  /// The block in the device's buffer, which the roads may write to.
  struct DeviceBlock {
    int16_t* samples;
    int32_t frames;
    PcmFormat format;

    PcmBlock View() const { return {samples, static_cast<uint32_t>(frames * format.channels) * 2, format}; }
    void Silence() const { std::fill_n(samples, frames * format.channels, int16_t{0}); }
  };

  /// One of the two loopback streams. The scratch block and the converter are its thread's.
  struct LoopbackSource {
    Tap raw_tap;
    Tap converted_tap;
    StreamActivity activity{};
    CVolumeScaler volume{};
    std::vector<int16_t> scratch{};
    CAudioConvertHolder converter{};
  };

  using BlockMixer = std::unique_ptr<CAudioBlockMixer>;

  // audio_core.cpp
  CAudioCore();
  ~CAudioCore() override;
  static CCountedLock& SingletonLock();
  static std::unique_ptr<vozerididozirar::AudioProcessing> CreateProcessing();
  uint64_t NextStreamId();
  void CallTap(const Tap& tap, const PcmBlock& block);
  void AddStatics(AudioStaticsKey key, int32_t value);
  CAudioEngineGlobalStatics& EventStatics() { return *statics_.GetEngineGlobalStatics(); }
  CAudioStreamStatics& ElapseStatics() { return *statics_.GetAudioStreamStatics(); }

  // device_thread.cpp
  static bool DeviceThreadFunction(void* core);
  void RunDeviceManagement();
  void RunPass();
  void InitAudioDevice();
  void SelectDefaultDevices(AudioDeviceModule& device);
  void ReadDeviceVolumes(AudioDeviceModule& device);
  void StopAllStreams();
  void UninitAudioDevice();

  // scenarios.cpp
  void ApplyFeature(AudioEngineFeature feature);
  void StopFeature();
  static bool InVoiceCall();
  bool IsUnprocessedBroadcast() const;

  // device_activation.cpp
  void ActivateDevices(AudioDeviceModule& device);
  void DoVOIPDeviceActiveLogic(AudioDeviceModule& device);
  void DoHDVOIPDeviceActiveLogic(AudioDeviceModule& device);
  void DoCommonDeviceActiveLogic(AudioDeviceModule& device);
  void DoSpeechMsgDeviceActiveLogic(AudioDeviceModule& device);
  void DoLiveBroadcastDeviceActiveLogic(AudioDeviceModule& device);
  bool StartDuplex(AudioDeviceModule& device, bool route_loudspeaker);
  bool StartRecordingForCaptures(AudioDeviceModule& device);
  void StopRecordingWithoutCaptures(AudioDeviceModule& device);
  void StartPlayout(AudioDeviceModule& device, bool route_loudspeaker);
  bool StartLoopback(AudioDeviceModule& device);
  void ResumeLoopback(AudioDeviceModule& device);
  void ChangeRoute();
  void NoteActivation(const char* what);
  void CheckIfNeedResetPlayorRecord(AudioDeviceModule& device);
  void ResetRecording(AudioDeviceModule& device, const DeviceChoice::Reset& reset);
  void ResetPlayout(AudioDeviceModule& device, const DeviceChoice::Reset& reset);
  void StopLingeringPlayout(AudioDeviceModule& device);

  // device_watch.cpp
  void WatchDevices(AudioDeviceModule* device);
  void MeasurePlayoutStall();
  void FeedMonitor(AudioDeviceModule* device);
  void ReactivateStalledDevices(AudioDeviceModule& device);
  void LogDeviceStatus();

  // settings.cpp
  void ApplySettings(AudioDeviceModule& device);
  void DoSetRecordfromRenderDevice(AudioDeviceModule& device);
  void DoSetPlayBackModeOn(AudioDeviceModule& device);
  void DoSetSpeakerVolume(AudioDeviceModule& device, bool forced);
  void DoSetMicrophoneVolume(AudioDeviceModule& device, bool forced);
  void DoRecoverAudioMode();
  void DoSetBuildInMicLocation();

  // capture_road.cpp
  void WatchRecordingCallback(const DeviceBlock& block);
  void MeasureCapture(const DeviceBlock& block);
  void TapRawCapture(const PcmBlock& block, PcmFormat output_format);
  bool CaptureTakesLightPath() const;
  AudioFrame ProcessCapture(const PcmBlock& block);
  AudioFrame BypassProcessing(const PcmBlock& block, PcmFormat output_format);

  // playout_road.cpp
  uint16_t WatchPlayoutCallback(const DeviceBlock& block);
  void CheckPlayoutGap(AudioDeviceModule* device, uint32_t gap_ms);
  bool PlayoutTakesLightPath() const;
  void PullRenders(const DeviceBlock& block, uint16_t delay_ms);
  AudioFrame PlayAtProcessingFormat(const DeviceBlock& block, uint16_t delay_ms);
  AudioFrame PlayAtDeviceFormat(const DeviceBlock& block, uint16_t delay_ms);
  void OverwriteFarEnd(AudioFrame& far_end);

  // external_sources.cpp
  std::optional<AudioFrame> ReceiveLoopback(LoopbackSource& source, const PcmBlock& block);
  void MixLoopbackFrame(AudioFrame& frame);
  void RoutePushedFrame(AudioFrame& frame);
  bool MicrophoneLeads() const { return recording_started_ && !capture_failed_; }

  // capture_mix.cpp
  int32_t SourceFlags() const;
  void MixSources(AudioFrame& frame);
  AudioFrame PopFrame(MixQueue& queue, CAudioDeviceMonitor::DummySource source, PcmFormat format);
  static void MixFrames(std::initializer_list<const AudioFrame*> frames, AudioFrame& output, BlockMixer& mixer);
  void DeliverToCaptures(AudioFrame& frame);

  // Parts that lock for themselves.
  CAudioCoreStatics statics_;
  CAudioEngineNotifyMgr engine_listeners_;
  AudioInfoNotifyHolder raw_audio_listener_;
  AudioRenderMgr renders_;
  AudioCaptureMgr captures_;
  ProcessingSlot processing_;
  SharedDeviceModule device_module_;
  CAudioDeviceMonitor monitor_;
  CAudioPeripheralStatus peripherals_{*this};
  DeviceList recording_devices_{DeviceList::Direction::kRecording};
  DeviceList playout_devices_{DeviceList::Direction::kPlayout};
  DebugRecorder debug_recorder_;
  TestInput near_end_input_;
  TestInput far_end_input_;
  MixRecorders recorders_;
  vozerididozirar::AtomicInt32 last_stream_id_;

  // Under the singleton lock.
  std::vector<AudioEngineFeature> scenarios_;
  int32_t start_depth_ = 0;
  std::unique_ptr<vozerididozirar::ThreadWrapper> device_thread_;
  std::atomic<AudioTransport*> transport_ = this;  // The device thread reads it too.

  // The processing switches, which the lock keeps in step with the processing module.
  CCountedLock switch_lock_;
  bool echo_cancellation_on_ = false;
  bool noise_suppression_on_ = false;
  bool auto_gain_control_on_ = false;

  // Wishes for the device thread.
  std::atomic<bool> end_device_thread_ = false;
  std::atomic<bool> stopped_ = true;
  std::atomic<bool> device_restart_requested_ = false;
  std::atomic<bool> mode_recovery_requested_ = false;
  std::atomic<uint32_t> playout_stop_deadline_ms_ = 0;  // 0 for none.
  DeviceChoice recording_choice_;
  DeviceChoice playout_choice_;
  DeferredSetting<int32_t> speaker_percent_;
  DeferredSetting<int32_t> microphone_percent_;
  DeferredSetting<int32_t> microphone_location_;
  DeferredSetting<bool> play_back_mode_;
  DeferredSetting<bool> loopback_capture_;

  // Written by the device thread.
  std::atomic<bool> device_init_ended_ = false;  // Whether or not it succeeded.
  std::atomic<bool> devices_initialized_ = false;
  std::atomic<bool> recording_started_ = false;
  std::atomic<bool> playout_started_ = false;
  std::atomic<bool> loopback_started_ = false;
  std::atomic<bool> capture_failed_ = false;
  std::atomic<uint32_t> speaker_volume_span_ = 0;

  // The device thread's own.
  bool speaker_volume_available_ = false;
  bool microphone_volume_available_ = false;
  bool loopback_restart_pending_ = false;
  uint32_t passes_ = 0;
  uint32_t active_passes_ = 0;

  // Settings that the audio threads read once per block.
  std::atomic<PcmFormat> output_format_{PcmFormat{44100, 2}};
  std::atomic<AudioSourceType> source_type_ = kAudioSourceMic;
  std::atomic<bool> capture_muted_ = false;
  std::atomic<bool> playout_muted_ = false;
  std::atomic<bool> loopback_mix_mode_ = false;
  std::atomic<bool> low_latency_ = false;
  CVolumeScaler microphone_volume_stage_;

  // The capture road. Its converters, monitor and mixer are the capture thread's.
  StreamActivity recording_;
  std::atomic<bool> recording_ran_ = false;  // Since the scenario began.
  CAudioConvertHolder raw_tap_converter_;
  CAudioConvertHolder capture_input_converter_;
  CAudioConvertHolder capture_output_converter_;
  CAudioConvertHolder play_back_converter_;
  VoiceActivityMonitorHolder voice_monitor_;
  BlockMixer microphone_mixer_;

  // The playout road. Its converter is the render thread's.
  StreamActivity playout_;
  std::atomic<bool> playout_ran_ = false;  // Since the scenario began.
  std::atomic<bool> playout_stalled_ = false;
  std::atomic<uint32_t> playout_stall_counted_until_ms_ = 0;
  std::atomic<uint32_t> last_playout_buffer_ms_ = 0;
  CAudioConvertHolder playout_converter_;

  // Loopback: the selected endpoint's frames join the default one's, and the pair joins the microphone.
  LoopbackSource default_loopback_{{&IAudioInfoNotify::OnLoopbackRawData, &CAudioStreamStatics::AddListenerElapse6},
                                   {&IAudioInfoNotify::OnLoopbackData, &CAudioStreamStatics::AddListenerElapse9}};
  LoopbackSource selected_loopback_{
      {&IAudioInfoNotify::OnSelectLoopbackRawData, &CAudioStreamStatics::AddListenerElapse5},
      {&IAudioInfoNotify::OnSelectLoopbackData, &CAudioStreamStatics::AddListenerElapse8}};
  MixQueue selected_loopback_queue_{5};
  MixQueue mixed_loopback_queue_{6};
  BlockMixer loopback_pair_mixer_;  // The default loopback thread's.

  // Pushed audio. The lock is held over a whole push, and guards the buffer, the converter and the mixer.
  StreamActivity pushed_;
  MixQueue pushed_queue_{5};
  CCountedLock push_lock_;
  PushedAudioBuffer pushed_buffer_;
  CAudioConvertHolder pushed_converter_;
  BlockMixer pushed_mixer_;

  // Last, as it clears the queues when it goes.
  AudioFilePlayerMgr file_players_{*this};
};

}  // namespace varadid
