#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "preproc/voice_activity_monitor.h"
#include "statistics/clipping_detector.h"
#include "statistics/statics_keys.h"

namespace varadid {

/// The engine-wide counters. Lock-free: any thread may add, one at a time may read, and each Detect operation belongs
/// to one audio thread.
class CEngineGlobalStaticsHolder {
 public:
  CEngineGlobalStaticsHolder() { Reset(); }
  virtual ~CEngineGlobalStaticsHolder() = default;

  /// These give -1, and log, for a key that is not engine-wide.
  int32_t AddStatics(uint32_t key, int32_t value);
  int32_t GetStatics(uint32_t key, uint64_t* value, bool reset);

  void Reset();

  /// These take one 10 ms block and give its VoiceActivityState.
  int32_t DetectCaptureVoice(const int16_t* samples, uint8_t channels, uint32_t rate_hz, int32_t mode);
  int32_t DetectRenderVoice(const int16_t* samples, uint8_t channels, uint32_t rate_hz, int32_t mode);

  /// Takes one 10 ms block; true when a clip ended in it.
  bool DetectClipping(const int16_t* samples, uint8_t channels, uint32_t rate_hz);

 private:
  static constexpr uint32_t kKeys = kLastGlobalKey - kFirstGlobalKey + 1;

  std::atomic<int32_t>& Counter(uint32_t key) { return counters_[key - kFirstGlobalKey]; }
  void Update(uint32_t key, int32_t value) { UpdateCounter(key, Counter(key), value); }
  void UpdatePeak(uint32_t peak_key, uint32_t silent_peak_key, uint32_t ratio_key, uint32_t max_key, int32_t value);
  int32_t NoteVoice(uint32_t flags_key, int32_t state);
  bool IsFresh(uint32_t key);

  std::array<std::atomic<int32_t>, kKeys> counters_;
  std::array<uint64_t, kKeys> last_read_;
  VoiceActivityMonitorHolder capture_voice_;
  VoiceActivityMonitorHolder render_voice_;
  ClippingDetector clipping_;
};

}  // namespace varadid
