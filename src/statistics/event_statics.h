#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "system/critical_section.h"

namespace varadid {

/// What the 20-second report reads of the engine core.
class IEngineStatus {
 public:
  virtual int32_t CurrentFeature() const = 0;
  virtual bool IsEchoCancellationEnabled() const = 0;
  virtual bool IsNoiseSuppressionEnabled() const = 0;
  virtual bool IsAutoGainControlEnabled() const = 0;
  virtual bool IsHeadsetPlugged() const = 0;
  virtual bool IsInPhoneCall() const = 0;
  virtual bool IsBluetoothPlugged() const = 0;

 protected:
  ~IEngineStatus() = default;
};

/// What happened to the engine as a whole since the last 20-second report. Any thread may call.
class CAudioEngineGlobalStatics {
 public:
  virtual ~CAudioEngineGlobalStatics() = default;

  void CountAecSwitch() { ++period_[kAecSwitches]; }
  void CountAgcSwitch() { ++period_[kAgcSwitches]; }
  void CountNsSwitch() { ++period_[kNsSwitches]; }
  void CountFourthSwitch() { ++period_[kFourthSwitches]; }
  void CountFeatureChange() { ++period_[kFeatureChanges]; }

  void MarkBluetoothPlug() { period_[kBluetoothPlug] = 1; }
  void MarkHeadsetPlug() { period_[kHeadsetPlug] = 1; }
  void MarkPhoneCall() { period_[kPhoneCall] = 1; }
  void MarkDeviceRefresh() { period_[kDeviceRefresh] = 1; }
  void MarkRecordingDevicePlugout() { period_[kRecordingPlugout] = 1; }
  void MarkRenderingDevicePlugout() { period_[kRenderingPlugout] = 1; }
  void MarkDefaultRenderDeviceRefresh() { period_[kDefaultRenderRefresh] = 1; }

  /// Only the low 16 bits of a delay count.
  void AddRecordDelay(int32_t delay_ms);
  void AddPlayoutDelay(int32_t delay_ms);

  void SetMicVolumeSetting(int32_t volume) { mic_volume_ = volume; }
  void SetSpeakerVolumeSetting(int32_t volume) { speaker_volume_ = volume; }
  void SetVirtualMicVolumeSetting(int32_t volume) { virtual_mic_volume_ = volume; }
  void SetVirtualSpeakerVolumeSetting(int32_t volume) { virtual_speaker_volume_ = volume; }
  void SetVirtualLoopbackVolumeSetting(int32_t volume) { virtual_loopback_volume_ = volume; }

  /// `render` only names the stream; it is never dereferenced.
  void SetRenderVolumeSetting(const void* render, int32_t volume);
  void RemoveRenderVolumeSetting(const void* render);

  /// Logs the period and starts the next.
  void Report(const IEngineStatus& engine);
  /// Starts the next period. The volumes stay.
  void Reset();

 private:
  enum PeriodValue {
    kFeatureChanges,
    kAecSwitches,
    kNsSwitches,
    kAgcSwitches,
    kFourthSwitches,
    kHeadsetPlug,
    kPhoneCall,
    kBluetoothPlug,
    kDeviceRefresh,
    kRecordingPlugout,
    kRenderingPlugout,
    kDefaultRenderRefresh,
    kRecordDelaySumMs,
    kLongRecordDelays,
    kPlayoutDelaySumMs,
    kLongPlayoutDelays,
    kPeriodValues,
  };

  std::string TakeText(std::initializer_list<PeriodValue> values);
  std::string RenderVolumesText();

  std::array<std::atomic<int32_t>, kPeriodValues> period_{};
  std::atomic<int32_t> mic_volume_ = 0;
  std::atomic<int32_t> speaker_volume_ = 0;
  std::atomic<int32_t> virtual_mic_volume_ = 0;
  std::atomic<int32_t> virtual_speaker_volume_ = 0;
  std::atomic<int32_t> virtual_loopback_volume_ = 0;

  CCountedLock lock_;
  std::map<const void*, int32_t> render_volumes_;  // Under lock_.
};

}  // namespace varadid
