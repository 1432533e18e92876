#include "core/streams/audio_capture.h"

#include <utility>

#include "system/clock.h"
#include "system/log_arguments.h"

namespace varadid {
namespace {

// A silence is reported when it ends, and every 40 s while it lasts.
constexpr uint64_t kSilenceReportBlocks = 4000;

}  // namespace

CAudioCapture::CAudioCapture(AudioCaptureMgr& manager, uint64_t id)
    : manager_(manager), id_(id), counters_(manager.host().Statistics(), id, kStreamCapture) {
  AudioLog("AudioCapture Create :%p, id %llu", this, Llu(id_));
}

CAudioCapture::~CAudioCapture() {
  AudioLog("AudioCapture Destroy :%p, id %llu", this, Llu(id_));
  manager_.RemoveAudioCapture(this);
}

void CAudioCapture::Destroy() { delete this; }

bool CAudioCapture::SetFormat(int sample_rate_hz, int channels, int /*bits_per_sample*/) {
  format_ = PcmFormat{sample_rate_hz, channels};
  return true;
}

void CAudioCapture::Start(IAudioCaptureNotify* sink) {
  CCountedLockGuard guard(manager_.lock());
  if (sink_) return;
  sink_ = sink;
  manager_.AddAudioCapture(this);
}

void CAudioCapture::Stop() {
  CCountedLockGuard guard(manager_.lock());
  if (!sink_) return;
  if (unreported_blocks_ > 0) ReportSilence();
  manager_.RemoveAudioCapture(this);
  sink_ = nullptr;
  converter_.reset();
}

void CAudioCapture::EnableVolumeVisNotify(bool enable) {
  show_level_ = enable;
  AudioLog("CAudioCapture::EnableVolumeVisNotify: enable = %d", enable);
}

void CAudioCapture::Deliver(std::span<const int16_t> block, PcmFormat mix_format, int vad, CallTimes& sink_times) {
  ++unreported_blocks_;
  const PcmFormat format = format_;
  if (!format.IsSet()) return;
  if (sink_ && PeakOf(block) > 0) {
    CountSound();
  } else {
    CountSilence();
  }
  if (!sink_) return;

  if (show_level_) ShowLevel(block, mix_format);

  FollowFormats(mix_format, format, converter_);
  if (!converter_) {
    sink_->OnCaptureAudioData(block.data(), static_cast<int>(block.size_bytes()), format.FrameBytes(), vad);
    return;
  }
  const int bytes = converter_->ConvertFrame10ms(block.data(), converted_.data());
  const uint32_t start_ms = TickCountMs();
  sink_->OnCaptureAudioData(converted_.data(), bytes, format.FrameBytes(), vad);
  sink_times.Add(TickCountMs() - start_ms);
}

void CAudioCapture::CountSound() {
  // The block that ends a silence is counted with it, but sound after sound is no gap.
  if (unreported_blocks_ == 1) unreported_blocks_ = 0;
  ReportSilence();
}

void CAudioCapture::CountSilence() {
  if (unreported_blocks_ < kSilenceReportBlocks) return;
  unreported_blocks_ = kSilenceReportBlocks;
  ReportSilence();
}

void CAudioCapture::ReportSilence() { counters_.AddBlocks(a_cap_silence_time, std::exchange(unreported_blocks_, 0)); }

void CAudioCapture::ShowLevel(std::span<const int16_t> block, PcmFormat mix_format) {
  if (!meter_.Process(block.data(), block.size_bytes(), mix_format.FrameBytes())) return;
  int level = meter_.GetLevel();
  sink_->OnVolumeVisNotify(&level);
}

}  // namespace varadid
