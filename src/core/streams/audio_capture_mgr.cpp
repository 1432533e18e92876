#include "core/streams/audio_capture_mgr.h"

#include <algorithm>

#include "core/streams/audio_capture.h"
#include "system/clock.h"

namespace varadid {

void AudioCaptureMgr::AddAudioCapture(CAudioCapture* capture) {
  CCountedLockGuard guard(lock_);
  if (std::ranges::find(captures_, capture) != captures_.end()) return;
  captures_.push_back(capture);
  has_captures_ = true;
  AudioLog("Add AudioCapture: %p, AudioCaptureMgr size: %d", capture, static_cast<int>(captures_.size()));
}

void AudioCaptureMgr::RemoveAudioCapture(CAudioCapture* capture) {
  CCountedLockGuard guard(lock_);
  std::erase(captures_, capture);
  has_captures_ = !captures_.empty();
}

void AudioCaptureMgr::NotifyAllAudioCapture(const int16_t* samples, int samples_per_channel, int sample_rate_hz,
                                            uint8_t channels, int vad) {
  CAudioCoreStatics& statistics = host_.Statistics();
  if (!has_captures_) {
    statistics.GetEngineGlobalStaticsHolder()->AddStatics(a_cap_stm_cnt, 0);
    return;
  }

  CCountedLockGuard guard(lock_);
  statistics.GetEngineGlobalStaticsHolder()->AddStatics(a_cap_stm_cnt, static_cast<int32_t>(captures_.size()));

  const std::span block(samples, static_cast<size_t>(samples_per_channel) * channels);
  const uint32_t start_ms = TickCountMs();
  CallTimes sink_times;
  for (CAudioCapture* capture : captures_) capture->Deliver(block, {sample_rate_hz, channels}, vad, sink_times);

  if (const uint32_t time_ms = TickCountMs() - start_ms; time_ms > kBlockedPassMs) {
    AudioLog("AudioCaptureMgr::NotifyAllAudioCapture Block: %u", time_ms);
  }
  statistics.GetAudioStreamStatics()->AddCaptureNotifyElapse(sink_times.max_ms, sink_times.sum_ms);
}

}  // namespace varadid
