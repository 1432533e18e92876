#include "core/streams/audio_render_mgr.h"

#include <algorithm>

#include "core/streams/audio_render.h"
#include "system/clock.h"

namespace varadid {

AudioRenderMgr::AudioRenderMgr(IStreamHost& host) : host_(host) { master_volume_.SetEnabled(true); }

void AudioRenderMgr::AddAudioRender(CAudioRender* render) {
  CCountedLockGuard guard(lock_);
  renders_[render->GetId()] = render;
  has_renders_ = true;
  AudioLog("Add AudioRender: %p, AudioRenderMgr size: %d", render, static_cast<int>(renders_.size()));
}

void AudioRenderMgr::RemoveAudioRender(CAudioRender* render) {
  CCountedLockGuard guard(lock_);
  renders_.erase(render->GetId());
  has_renders_ = !renders_.empty();
  host_.Statistics().GetEngineGlobalStatics()->RemoveRenderVolumeSetting(render);
}

bool AudioRenderMgr::GetAudio(int16_t* block, int samples_per_channel, uint8_t bytes_per_frame, uint8_t channels,
                              int sample_rate_hz, int playout_delay_ms) {
  CCountedLockGuard guard(lock_);
  if (!mixer_ || mixer_->IsFormatChanged(sample_rate_hz, channels)) {
    mixer_ = std::make_unique<CAudioFrameMixer>(sample_rate_hz, samples_per_channel, channels);
  }
  CAudioCoreStatics& statistics = host_.Statistics();
  const auto render_count = static_cast<int32_t>(renders_.size());
  statistics.GetEngineGlobalStaticsHolder()->AddStatics(a_render_stm_cnt, render_count);
  if (renders_.empty()) return false;

  const uint32_t start_ms = TickCountMs();
  const CallTimes source_times = PullAll(playout_delay_ms);
  const uint32_t pull_ms = TickCountMs() - start_ms;

  MixInto(std::span(block, static_cast<size_t>(samples_per_channel) * bytes_per_frame / sizeof(int16_t)));
  master_volume_.Apply(block, samples_per_channel, channels);

  if (const uint32_t time_ms = TickCountMs() - start_ms; time_ms > kBlockedPassMs) {
    AudioLog("AudioRenderMgr::GetAudio Block: %u, %u, %d", time_ms, pull_ms, render_count);
  }
  statistics.GetAudioStreamStatics()->AddRenderPullElapse(source_times.max_ms, source_times.sum_ms);
  return true;
}

CallTimes AudioRenderMgr::PullAll(int playout_delay_ms) {
  CallTimes source_times;
  for (const auto& [id, render] : renders_) {
    vozerididozirar::AudioFrame* frame = mixer_->GetFrame();
    if (render->GetAudio(frame, playout_delay_ms, source_times)) continue;
    mixer_->ReleaseFrame(frame);
    render->CountPatch();
  }
  return source_times;
}

void AudioRenderMgr::MixInto(std::span<int16_t> block) {
  const bool mixed = mixer_->Mix(&mix_);
  CountGap(mixed);
  const size_t count = mixed ? std::min<size_t>(mix_.SampleCount(), block.size()) : 0;
  std::copy_n(mix_.samples, count, block.begin());
  std::ranges::fill(block.subspan(count), 0);
}

// Gaps are reported in steps of 200 ms. Once there has been one so long, every gap is reported in full when it ends.
void AudioRenderMgr::CountGap(bool mixed) {
  constexpr int32_t kLongGapBlocks = 20;
  if (!mixed) {
    if (++gap_blocks_ < kLongGapBlocks) return;
    had_long_gap_ = true;
  }
  if (had_long_gap_) {
    host_.Statistics().GetEngineGlobalStaticsHolder()->AddStatics(a_render_mix_patch_time_200, gap_blocks_);
  }
  gap_blocks_ = 0;
}

bool AudioRenderMgr::SetVolume(int percent) {
  master_volume_.SetPercent(percent);
  host_.Statistics().GetEngineGlobalStatics()->SetVirtualSpeakerVolumeSetting(percent);
  return true;
}

int AudioRenderMgr::GetMaxSampleRate() {
  CCountedLockGuard guard(lock_);
  int max_rate_hz = 0;
  for (const auto& [id, render] : renders_) max_rate_hz = std::max(max_rate_hz, render->GetSampleRate());
  return max_rate_hz;
}

}  // namespace varadid
