#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device/audio_device_generic.h"
#include "device/wave/audio_mixer_manager.h"
#include "device/wave/microphone_level_threads.h"
#include "device/wave/wave_input.h"
#include "device/wave/wave_output.h"
#include "device/wave/wave_selector.h"
#include "system/event.h"
#include "system/thread.h"

namespace vozerididozirar {

/// The device over the multimedia wave API, for systems without Core Audio. From Init to Terminate one thread, woken
/// by a 2 ms timer, serves both streams. Volumes go through the mixer API. It has no loopback and raises no events.
///
/// One re-entrant device lock guards the selections and the streams; the mixer's lock may be taken inside it.
class AudioDeviceWindowsWave final : public AudioDeviceGeneric {
 public:
  explicit AudioDeviceWindowsWave(int32_t id) : context_(id) {}
  ~AudioDeviceWindowsWave() override;

  int32_t GetActiveAudioLayer(AudioLayer* layer) override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool IsInitialized() const override { return initialized_; }

  int16_t GetPlayoutDeviceCount() override { return speakers_.Count(); }
  int16_t GetRecordingDeviceCount() override { return microphones_.Count(); }
  int32_t GetPlayoutDeviceName(uint16_t index, char* name, char* id) override;
  int32_t GetRecordingDeviceName(uint16_t index, char* name, char* id) override;
  DeviceIdNameMap* GetRecordingDeviceMap() override { return microphones_.map(); }
  DeviceIdNameMap* GetPlayoutDeviceMap() override { return speakers_.map(); }

  int32_t SetPlayoutDevice(const wchar_t* id) override { return Select(output_, speakers_, id, "SetPlayoutDevice"); }
  int32_t SetPlayoutDevice(DefaultDeviceRole role) override { return Select(output_, speakers_, role); }
  int32_t SetPlayoutDevice(uint16_t index) override { return Select(output_, speakers_, index); }
  int32_t SetRecordingDevice(const wchar_t* id) override {
    return Select(input_, microphones_, id, "SetRecordingDevice");
  }
  int32_t SetRecordingDevice(DefaultDeviceRole role) override { return Select(input_, microphones_, role); }
  int32_t SetRecordingDevice(uint16_t index) override { return Select(input_, microphones_, index); }

  int32_t QueryPlayoutAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool IsPlayoutInitialized() const override { return output_.initialized(); }
  int32_t QueryRecordingAvailable(bool* available) override;
  int32_t InitRecording() override;
  bool IsRecordingInitialized() const override { return input_.initialized(); }

  int32_t StartPlayout() override { return output_.Start(); }
  int32_t StopPlayout() override;
  bool IsPlaying() const override { return output_.running(); }
  int32_t StartRecording() override { return input_.Start(); }
  int32_t StopRecording() override;
  bool IsRecording() const override { return input_.running(); }

  int32_t EnableAnalogAgc(bool enable) override;
  bool IsAnalogAgcEnabled() const override { return analog_agc_; }

  int32_t SetWaveOutputVolume(uint16_t left, uint16_t right) override;
  int32_t GetWaveOutputVolume(uint16_t* left, uint16_t* right) override;

  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override { return mixer_.SpeakerIsInitialized(); }
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override { return mixer_.MicrophoneIsInitialized(); }

  int32_t QuerySpeakerVolumeAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override { return mixer_.SetSpeakerVolume(volume); }
  int32_t GetSpeakerVolume(uint32_t* volume) override { return mixer_.SpeakerVolume(volume); }
  int32_t GetMaxSpeakerVolume(uint32_t* volume) override { return mixer_.MaxSpeakerVolume(volume); }
  int32_t GetMinSpeakerVolume(uint32_t* volume) override { return mixer_.MinSpeakerVolume(volume); }
  int32_t GetSpeakerVolumeStepSize(uint16_t* step) override { return mixer_.SpeakerVolumeStepSize(step); }

  int32_t QueryMicrophoneVolumeAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override { return mixer_.SetMicrophoneVolume(volume); }
  int32_t MicrophoneVolume(uint32_t* volume) override;
  int32_t MaxMicrophoneVolume(uint32_t* volume) override;
  int32_t GetMinMicrophoneVolume(uint32_t* volume) override;
  int32_t GetMicrophoneVolumeStepSize(uint16_t* step) override { return mixer_.MicrophoneVolumeStepSize(step); }

  int32_t QuerySpeakerMuteAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool mute) override { return mixer_.SetSpeakerMute(mute); }
  int32_t GetSpeakerMute(bool* muted) override { return mixer_.SpeakerMute(muted); }
  int32_t QueryMicrophoneMuteAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool mute) override { return mixer_.SetMicrophoneMute(mute); }
  int32_t GetMicrophoneMute(bool* muted) override { return mixer_.MicrophoneMute(muted); }
  int32_t QueryMicrophoneBoostAvailable(bool* available) override;
  int32_t SetMicrophoneBoost(bool enable) override { return mixer_.SetMicrophoneBoost(enable); }
  int32_t GetMicrophoneBoost(bool* enabled) override { return mixer_.MicrophoneBoost(enabled); }

  int32_t QueryStereoPlayoutAvailable(bool* available) override;
  int32_t EnableStereoPlayout(bool enable) override { return SetStereo(output_, enable); }
  int32_t IsStereoPlayoutEnabled(bool* enabled) override { return GetStereo(output_, enabled); }
  int32_t QueryStereoRecordingAvailable(bool* available) override { return QueryStereoPlayoutAvailable(available); }
  int32_t EnableStereoRecording(bool enable) override { return SetStereo(input_, enable); }
  int32_t IsStereoRecordingEnabled(bool* enabled) override { return GetStereo(input_, enabled); }

  int32_t ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) override;
  int32_t GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) override;
  int32_t PlayoutDelay(uint16_t* delay_ms) override;
  int32_t RecordingDelay(uint16_t* delay_ms) override;
  int32_t GetCpuLoad(uint16_t* load) override;

  bool HasPlayoutWarning() const override { return output_.has_warning; }
  bool HasPlayoutError() const override { return output_.has_error; }
  bool HasRecordingWarning() const override { return input_.has_warning; }
  bool HasRecordingError() const override { return input_.has_error; }
  void ResetPlayoutWarning() override { output_.has_warning = false; }
  void ResetPlayoutError() override { output_.has_error = false; }
  void ResetRecordingWarning() override { input_.has_warning = false; }
  void ResetRecordingError() override { input_.has_error = false; }

  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;
  void AttachAudioEndpointCallback(AudioDeviceEndpointCallback* /*callback*/) override {}

 private:
  using MixerQuery = int32_t (AudioMixerManager::*)(bool*) const;

  CriticalSectionGuard Lock() const { return CriticalSectionGuard(*context_.lock); }

  bool StartThreads();
  bool StopThreads(DWORD timeout_ms);
  static bool RunPass(void* self);
  void Pass();
  void CheckTimer(uint32_t now_ms);
  void RestartTimer();

  int32_t Select(const WaveStream& stream, WaveSelector& devices, const WaveSelection& selection) const;
  int32_t Select(const WaveStream& stream, WaveSelector& devices, const wchar_t* id, const char* caller) const;
  int32_t SetStereo(WaveStream& stream, bool stereo) const;
  int32_t GetStereo(const WaveStream& stream, bool* stereo) const;
  // These open the mixer for the question, and close it again unless it was open before.
  // An open stream keeps its mixer: its device may refuse the second opening that finding the mixer takes.
  int32_t AskSpeakerMixer(MixerQuery query, bool* available);
  int32_t AskMicrophoneMixer(MixerQuery query, bool* available);

  WaveContext context_;
  const DeviceTrace& trace_ = context_.trace;
  AudioMixerManager mixer_{trace_.id()};
  const std::unique_ptr<EventWrapper> timer_ = EventWrapper::NewEvent();
  std::unique_ptr<ThreadWrapper> audio_thread_;
  MicrophoneLevelThreads levels_{context_, *this};

  std::atomic<bool> initialized_ = false;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> analog_agc_ = false;
  std::atomic<uint32_t> min_microphone_volume_ = 0;
  std::atomic<uint32_t> max_microphone_volume_ = 0;

  // Under the device lock.
  WaveSelector speakers_{kWaveOut, trace_};
  WaveSelector microphones_{kWaveIn, trace_};
  WaveOutput output_{context_};
  WaveInput input_{context_, output_, levels_};
  uint32_t last_tick_ms_ = 0;
  int32_t late_ticks_ = 0;
  int32_t timer_restarts_ = 0;
};

}  // namespace vozerididozirar
