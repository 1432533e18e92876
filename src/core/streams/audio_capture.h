#pragma once

#include <ravoaudio/audio_capture.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "core/streams/audio_capture_mgr.h"
#include "core/streams/pcm_format.h"
#include "core/streams/stream_statistics.h"
#include "mixing/level_meters.h"

namespace varadid {

/// The capture. Its two settings are atomic; everything else that changes is under the manager's lock.
class CAudioCapture final : public IAudioCapture {
 public:
  CAudioCapture(AudioCaptureMgr& manager, uint64_t id);
  ~CAudioCapture() override;

  void Destroy() override;
  bool SetFormat(int sample_rate_hz, int channels, int bits_per_sample) override;
  void Start(IAudioCaptureNotify* sink) override;
  void Stop() override;
  void EnableVolumeVisNotify(bool enable) override;
  uint64_t GetId() override { return id_; }

  /// For the manager: passes one block of the capture mix on to the sink.
  void Deliver(std::span<const int16_t> block, PcmFormat mix_format, int vad, CallTimes& sink_times);

 private:
  void CountSound();
  void CountSilence();
  void ReportSilence();
  void ShowLevel(std::span<const int16_t> block, PcmFormat mix_format);

  AudioCaptureMgr& manager_;
  const uint64_t id_;
  StreamCounters counters_;
  std::atomic<PcmFormat> format_;
  std::atomic<bool> show_level_ = true;

  IAudioCaptureNotify* sink_ = nullptr;
  AudioVolume meter_;
  std::unique_ptr<CAudioConvert> converter_;
  std::array<int16_t, vozerididozirar::kAudioFrameMaxSamples> converted_{};  // Enough for any format it serves.
  uint64_t unreported_blocks_ = 0;  // Since the last block with sound or the last report of silence.
};

}  // namespace varadid
