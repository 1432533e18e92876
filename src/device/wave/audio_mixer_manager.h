#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "device/wave/mixer_lines.h"
#include "device/wave/wave_port.h"
#include "system/critical_section.h"

namespace vozerididozirar {

/// The Wave device's volumes, mutes and boost. A scan finds one speaker or microphone line in each of the system's
/// mixers; opening picks the mixer of a wave device. Closing forgets that mixer's line, so the next opening needs a
/// new scan. Results are 0 or -1, and out values are written only on success. Safe on any thread.
class AudioMixerManager {
 public:
  explicit AudioMixerManager(int32_t id);
  AudioMixerManager(const AudioMixerManager&) = delete;
  AudioMixerManager& operator=(const AudioMixerManager&) = delete;
  ~AudioMixerManager() { Close(); }

  /// Only describes the mixers in the log.
  int32_t EnumerateAll() const;
  int32_t EnumerateSpeakers() { return Scan(speaker_); }
  int32_t EnumerateMicrophones() { return Scan(microphone_); }

  int32_t OpenSpeaker(const WaveSelection& device) { return Open(speaker_, device); }
  int32_t OpenMicrophone(const WaveSelection& device) { return Open(microphone_, device); }
  int32_t Close();
  int32_t CloseSpeaker() { return CloseAndForget(speaker_); }
  int32_t CloseMicrophone() { return CloseAndForget(microphone_); }
  bool SpeakerIsInitialized() const { return IsOpen(speaker_); }
  bool MicrophoneIsInitialized() const { return IsOpen(microphone_); }

  int32_t SpeakerVolumeIsAvailable(bool* available) const { return Has(speaker_, kVolume, available); }
  int32_t SetSpeakerVolume(uint32_t volume);
  int32_t SpeakerVolume(uint32_t* volume) const { return Read(speaker_, kVolume, volume); }
  int32_t MaxSpeakerVolume(uint32_t* volume) const { return ReadRange(speaker_, &VolumeRange::max, volume); }
  int32_t MinSpeakerVolume(uint32_t* volume) const { return ReadRange(speaker_, &VolumeRange::min, volume); }
  int32_t SpeakerVolumeStepSize(uint16_t* step) const { return ReadRange(speaker_, &VolumeRange::steps, step); }

  int32_t MicrophoneVolumeIsAvailable(bool* available) const { return Has(microphone_, kVolume, available); }
  int32_t SetMicrophoneVolume(uint32_t volume) { return WriteVolume(microphone_, volume); }
  int32_t MicrophoneVolume(uint32_t* volume) const { return Read(microphone_, kVolume, volume); }
  int32_t MaxMicrophoneVolume(uint32_t* volume) const { return ReadRange(microphone_, &VolumeRange::max, volume); }
  int32_t MinMicrophoneVolume(uint32_t* volume) const { return ReadRange(microphone_, &VolumeRange::min, volume); }
  int32_t MicrophoneVolumeStepSize(uint16_t* step) const { return ReadRange(microphone_, &VolumeRange::steps, step); }

  int32_t SpeakerMuteIsAvailable(bool* available) const { return Has(speaker_, kMute, available); }
  int32_t SetSpeakerMute(bool mute) { return WriteSwitch(speaker_, kMute, mute, "SetSpeakerMute"); }
  int32_t SpeakerMute(bool* muted) const { return Read(speaker_, kMute, muted); }
  int32_t MicrophoneMuteIsAvailable(bool* available) const { return Has(microphone_, kMute, available); }
  int32_t SetMicrophoneMute(bool mute) { return WriteSwitch(microphone_, kMute, mute, "SetMicrophoneMute"); }
  int32_t MicrophoneMute(bool* muted) const { return Read(microphone_, kMute, muted); }
  int32_t MicrophoneBoostIsAvailable(bool* available) const { return Has(microphone_, kBoost, available); }
  int32_t SetMicrophoneBoost(bool enable) { return WriteSwitch(microphone_, kBoost, enable, "SetMicrophoneBoost"); }
  int32_t MicrophoneBoost(bool* enabled) const { return Read(microphone_, kBoost, enabled); }

  bool SetBooleanControlValue(UINT mixer_id, DWORD control_id, bool value) const;
  bool SetUnsignedControlValue(UINT mixer_id, DWORD control_id, DWORD value) const;

 private:
  static constexpr UINT kMaxMixers = 40;

  using Control = std::optional<DWORD> LineControls::*;
  static constexpr Control kVolume = &LineControls::volume;
  static constexpr Control kMute = &LineControls::mute;
  static constexpr Control kBoost = &LineControls::boost;

  /// What differs between speakers and microphones.
  struct Kind;
  static const Kind kSpeakers;
  static const Kind kMicrophones;

  struct Side {
    const Kind& kind;
    HMIXER handle = nullptr;  // Only marks the mixer as in use; calls address it by its id.
    UINT mixer_id = 0;
    std::array<std::optional<LineControls>, kMaxMixers> lines{};  // By mixer id.
  };

  struct VolumeRange {
    uint32_t min;
    uint32_t max;
    uint16_t steps;
  };

  int32_t Scan(Side& side);
  std::optional<LineControls> FindLine(const Kind& kind, UINT mixer_id) const;
  int32_t Open(Side& side, const WaveSelection& device);
  UINT FindMixerOf(const Kind& kind, const WaveSelection& device) const;
  static void CloseHandleOf(Side& side);
  int32_t CloseAndForget(Side& side);
  bool IsOpen(const Side& side) const;

  // Under the lock. Nothing, after a warning, when the mixer is not open or the line has no such control.
  std::optional<LineControls> OpenLine(const Side& side) const;
  std::optional<DWORD> FindControl(const Side& side, Control control) const;

  int32_t Has(const Side& side, Control control, bool* available) const;
  int32_t WriteVolume(const Side& side, uint32_t volume) const;
  int32_t WriteSwitch(const Side& side, Control control, bool on, const char* caller) const;
  std::optional<DWORD> ReadValue(const Side& side, Control control) const;
  std::optional<VolumeRange> ReadVolumeRange(const Side& side) const;

  template <typename T>
  int32_t Read(const Side& side, Control control, T* out) const {
    const std::optional<DWORD> value = ReadValue(side, control);
    if (value) *out = static_cast<T>(*value);
    return value ? 0 : -1;
  }
  template <typename T>
  int32_t ReadRange(const Side& side, T VolumeRange::*field, T* out) const {
    const std::optional<VolumeRange> range = ReadVolumeRange(side);
    if (range) *out = (*range).*field;
    return range ? 0 : -1;
  }

  const DeviceTrace trace_;
  const std::unique_ptr<CriticalSectionWrapper> lock_ = CriticalSectionWrapper::NewCriticalSection();
  // Under `lock_`.
  Side speaker_{kSpeakers};
  Side microphone_{kMicrophones};
};

}  // namespace vozerididozirar
