/*
 * Keeps one atomic counter per engine-wide key and hands its value out on request. AddStatics
 * routes a value to its key's counter, to a pair of counters, or to a peak and the figures derived
 * from it. The voice detectors leave flags behind, and GetStatics consults them to decide whether
 * a silent peak or an energy ratio has a new value or repeats the remembered one. Reset returns
 * counters, remembered values and the clipping detector to their start, but leaves the two voice
 * monitors as they are.
 */
#include "statistics/global_statics_holder.h"

#include <ravoaudio/audio_types.h>

#include "system/atomic_max.h"
#include "system/log.h"

namespace varadid {
namespace {

// The bits of kCaptureVadFlags and kRenderVadFlags.
constexpr int32_t kHeardVoice = 0x01;
// The two bits are independent, so a period with both voice and silence reads 0x11, which is 17.
constexpr int32_t kHeardSilence = 0x10;

// Keys index the arrays by their distance from the first one, so a key outside this range must not
// reach Counter.
bool IsGlobalKey(uint32_t key) { return key >= kFirstGlobalKey && key <= kLastGlobalKey; }

int32_t DetectVoice(VoiceActivityMonitorHolder& monitor, const int16_t* samples, uint8_t channels, uint32_t rate_hz,
                    int32_t mode) {
  monitor.SetMode(mode);
  return monitor.Process(samples, static_cast<int>(rate_hz), channels);
}

}  // namespace

int32_t CEngineGlobalStaticsHolder::AddStatics(uint32_t key, int32_t value) {
  if (!IsGlobalKey(key)) {
    AudioLog("CEngineGlobalStaticsHolder %p, add statics fail, invalid key = %u", this, key);
    return -1;
  }
  // The keys of a pair share their input: a value added under either goes to both counters, so it
  // must be added under one of them only.
  switch (key) {
    case a_render_thread_lags:
    case a_render_lag_times:
      Update(a_render_thread_lags, value);
      Update(a_render_lag_times, value);
      break;
    case kCaptureBlocks:
    case kCaptureBlockTime:
      Update(kCaptureBlocks, value);
      Update(kCaptureBlockTime, value);
      break;
    case a_cap_energy:
      UpdatePeak(key, kCaptureSilentPeak, kCaptureEnergyRatio, kCaptureEnergyMax, value);
      break;
    case a_play_to_system_energy:
      UpdatePeak(key, kRenderSilentPeak, kRenderEnergyRatio, kPlayToSystemEnergyMax, value);
      break;
    default:
      Update(key, value);
  }
  return 0;
}

void CEngineGlobalStaticsHolder::UpdatePeak(uint32_t peak_key, uint32_t silent_peak_key, uint32_t ratio_key,
                                            uint32_t max_key, int32_t value) {
  const int32_t peak = RaiseTo(Counter(peak_key), value);
  const int32_t silent_peak = Counter(silent_peak_key);
  // The ratio needs a positive divisor. A peak of 3000 over a silent peak of 200 gives 1500
  // percent; a quotient too large for an int32_t becomes INT32_MAX, as converting it would be
  // undefined.
  if (peak > 0 && silent_peak > 0) {
    const float percent = static_cast<float>(peak) / static_cast<float>(silent_peak) * 100.0f;
    RaiseTo(Counter(ratio_key), percent < 0x1p31f ? static_cast<int32_t>(percent) : INT32_MAX);
  }
  RaiseTo(Counter(max_key), value);
}

int32_t CEngineGlobalStaticsHolder::GetStatics(uint32_t key, uint64_t* value, bool reset) {
  if (!IsGlobalKey(key)) {
    AudioLog("CEngineGlobalStaticsHolder %p, get statics fail, invalid key = %u", this, key);
    return -1;
  }
  uint64_t& last_read = last_read_[key - kFirstGlobalKey];
  // The counter is read, and reset on request, even when its value is not fresh and the caller
  // gets the remembered one instead.
  const uint64_t current = ReadCounter(Counter(key), reset);
  if (IsFresh(key)) last_read = current;
  *value = last_read;
  return 0;
}

// A noise peak means something only if there was silence to measure it in, and a ratio only if there was voice.
bool CEngineGlobalStaticsHolder::IsFresh(uint32_t key) {
  switch (key) {
    case kRenderSilentPeak:
      return Counter(kRenderVadFlags) & kHeardSilence;
    case kRenderEnergyRatio:
      return Counter(kRenderVadFlags) & kHeardVoice;
    case kCaptureSilentPeak:
      return Counter(kCaptureVadFlags) & kHeardSilence;
    case kCaptureEnergyRatio:
      return Counter(kCaptureVadFlags) & kHeardVoice;
    default:
      return true;
  }
}

void CEngineGlobalStaticsHolder::Reset() {
  for (uint32_t key = kFirstGlobalKey; key <= kLastGlobalKey; ++key) Counter(key) = StartValue(key);
  // Until its first fresh read, a key answers with all 64 bits set.
  last_read_.fill(static_cast<uint64_t>(-1));
  clipping_ = {};
}

int32_t CEngineGlobalStaticsHolder::DetectCaptureVoice(const int16_t* samples, uint8_t channels, uint32_t rate_hz,
                                                       int32_t mode) {
  const int32_t state = DetectVoice(capture_voice_, samples, channels, rate_hz, mode);
  if (state == vozerididozirar::kVoiceActive) ++Counter(a_record_vad_active_frame_cnt);
  return NoteVoice(kCaptureVadFlags, state);
}

int32_t CEngineGlobalStaticsHolder::DetectRenderVoice(const int16_t* samples, uint8_t channels, uint32_t rate_hz,
                                                      int32_t mode) {
  return NoteVoice(kRenderVadFlags, DetectVoice(render_voice_, samples, channels, rate_hz, mode));
}

int32_t CEngineGlobalStaticsHolder::NoteVoice(uint32_t flags_key, int32_t state) {
  if (state == vozerididozirar::kVoiceActive) Counter(flags_key) |= kHeardVoice;
  // A state that is neither active nor passive sets no bit.
  if (state == vozerididozirar::kVoicePassive) Counter(flags_key) |= kHeardSilence;
  return state;
}

bool CEngineGlobalStaticsHolder::DetectClipping(const int16_t* samples, uint8_t channels, uint32_t rate_hz) {
  const ClippingDetector::Result result = clipping_.Process(samples, channels, rate_hz);
  if (result.heavy_clipping) ++Counter(kClipEvents);
  return result.clip_ended;
}

}  // namespace varadid
