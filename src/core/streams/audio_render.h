#pragma once

#include <ravoaudio/audio_render.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "core/streams/audio_render_mgr.h"
#include "core/streams/fade_in.h"
#include "core/streams/pcm_format.h"
#include "core/streams/speed_changer.h"
#include "core/streams/stream_statistics.h"
#include "mixing/level_meters.h"
#include "mixing/volume_scaler.h"

namespace varadid {

/// The render. Its settings are atomic; everything else that changes is under the manager's lock.
class CAudioRender final : public IAudioRender {
 public:
  CAudioRender(AudioRenderMgr& manager, uint64_t id);
  ~CAudioRender() override;

  void Destroy() override;
  bool Open(int sample_rate_hz, int channels, int bits_per_sample, int fade_in_ms) override;
  void Start(IAudioRenderNotify* source) override;
  void Stop() override;
  void SetVolume(uint32_t percent) override;
  void SetMute(bool mute) override;
  void EnableVolumeVisNotify(bool enable) override;
  void StartAudioAccelerate(double speed) override;
  void StopAudioAccelerate() override;
  bool IsAudioAccelerating() override { return speed_changer_.IsActive(); }
  uint64_t GetId() override { return id_; }

  /// For the manager, like the rest: fills a silent 10 ms frame in that frame's format. False when there is no data.
  bool GetAudio(vozerididozirar::AudioFrame* frame, int playout_delay_ms, CallTimes& source_times);
  void CountPatch() { counters_.Add(a_render_patchs, 1); }
  int GetSampleRate() const { return format_.rate_hz; }
  int GetChannels() const { return format_.channels; }

 private:
  /// What one GetAudio() tells the source, and where the time of its answers goes.
  struct Pull {
    int playout_delay_ms;
    CallTimes& source_times;
  };

  void ReportLastBlock();
  void ReportSilence(uint64_t blocks);
  bool FollowSourceFormat();
  bool Fill(std::span<int16_t> output, const Pull& pull);
  bool PullAtChangedSpeed(const Pull& pull);
  bool PullFromSource(std::span<int16_t> samples, const Pull& pull);
  void Shape(std::span<int16_t> block, PcmFormat mix_format);
  void ShowLevel(std::span<const int16_t> block, PcmFormat mix_format);

  AudioRenderMgr& manager_;
  const uint64_t id_;
  StreamCounters counters_;
  CVolumeScaler volume_;
  SpeedChanger speed_changer_;
  std::atomic<bool> opened_ = false;
  std::atomic<bool> mute_ = false;
  std::atomic<bool> show_level_ = true;

  IAudioRenderNotify* source_ = nullptr;
  PcmFormat format_;
  std::array<int16_t, vozerididozirar::kAudioFrameMaxSamples> pulled_{};  // One block of the source.
  std::unique_ptr<CAudioConvert> converter_;
  FadeIn fade_;
  AudioVolume meter_;
  int shown_level_ = 1;  // Not 0, so that a stream that starts silent says so.

  int32_t input_peak_ = 0;   // Of the last block as it was pulled,
  int32_t output_peak_ = 0;  // and as it went into the mix.
  uint64_t blocks_ = 0;
  uint64_t unreported_blocks_ = 0;  // Since the last block with sound or the last report of silence.
  bool in_long_silence_ = false;
};

}  // namespace varadid
