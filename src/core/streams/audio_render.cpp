#include "core/streams/audio_render.h"

#include <algorithm>
#include <utility>

#include "system/clock.h"
#include "system/log_arguments.h"

namespace varadid {
namespace {

constexpr uint64_t kBlocksPerLogLine = 1000;
// Shorter silences are pauses of speech, and are not counted.
constexpr uint64_t kLongSilenceBlocks = 50;

}  // namespace

CAudioRender::CAudioRender(AudioRenderMgr& manager, uint64_t id)
    : manager_(manager), id_(id), counters_(manager.host().Statistics(), id, kStreamRender) {
  AudioLog("AudioRender Create :%p, id %llu", this, Llu(id_));
  volume_.SetEnabled(true);
}

CAudioRender::~CAudioRender() {
  manager_.RemoveAudioRender(this);
  AudioLog("AudioRender Destroy: :%p, id %llu", this, Llu(id_));
}

void CAudioRender::Destroy() { delete this; }

bool CAudioRender::Open(int sample_rate_hz, int channels, int /*bits_per_sample*/, int fade_in_ms) {
  const PcmFormat format = {sample_rate_hz, channels};
  const FadeIn fade = manager_.host().IsRecording() ? FadeIn() : FadeIn(format, fade_in_ms);
  {
    CCountedLockGuard guard(manager_.lock());
    format_ = format;
    fade_ = fade;
    mute_ = false;
    opened_ = format.IsSet();
  }
  AudioLog("CAudioRender::Open,this:%p,fadeInMs:%u,m_totalFadeInLen:%u", this, fade_in_ms, fade.remaining_bytes());
  return true;
}

void CAudioRender::Start(IAudioRenderNotify* source) {
  CCountedLockGuard guard(manager_.lock());
  if (source_) return;
  source_ = source;
  manager_.AddAudioRender(this);
}

void CAudioRender::Stop() {
  CCountedLockGuard guard(manager_.lock());
  if (!source_) return;
  manager_.RemoveAudioRender(this);
  if (in_long_silence_ && unreported_blocks_ > 0) ReportSilence(unreported_blocks_);
  source_ = nullptr;
  in_long_silence_ = false;
  input_peak_ = output_peak_ = 0;
}

void CAudioRender::SetVolume(uint32_t percent) {
  AudioLog("%s volume: %u", "varadid::CAudioRender::SetVolume", percent);
  volume_.SetPercent(percent);
  const auto setting = static_cast<int32_t>(percent);
  manager_.host().Statistics().GetEngineGlobalStatics()->SetRenderVolumeSetting(this, setting);
  counters_.Add(a_render_stream_volume_setting, setting);
}

void CAudioRender::SetMute(bool mute) {
  AudioLog("%s enable: %d", "varadid::CAudioRender::SetMute", mute);
  mute_ = mute;
  counters_.Add(a_render_mute, mute);
}

void CAudioRender::EnableVolumeVisNotify(bool enable) {
  show_level_ = enable;
  AudioLog("CAudioRender::EnableVolumeVisNotify: enable = %d", enable);
}

void CAudioRender::StartAudioAccelerate(double speed) {
  AudioLog("CAudioRender::StartAudioAccelerate: speadRate = %f", speed);
  if (opened_) speed_changer_.Start(speed);
}

void CAudioRender::StopAudioAccelerate() {
  AudioLog("CAudioRender::StopAudioAccelerate");
  speed_changer_.Stop();
}

bool CAudioRender::GetAudio(vozerididozirar::AudioFrame* frame, int playout_delay_ms, CallTimes& source_times) {
  if (++blocks_ % kBlocksPerLogLine == 0) {
    AudioLog("AudioRender GetAudio :%p, id %llu, playoutDelayMS %u, nSamples %u", this, Llu(id_),
             static_cast<uint16_t>(playout_delay_ms), frame->samplesPerChannel);
  }
  ReportLastBlock();
  if (!format_.IsSet() || !source_ || !FollowSourceFormat()) return false;

  const PcmFormat mix_format = {frame->sampleRateHz, frame->channels};
  const std::span block(frame->samples, frame->SampleCount());
  FollowFormats(format_, mix_format, converter_);
  if (!Fill(block, {playout_delay_ms, source_times})) return false;
  Shape(block, mix_format);
  return true;
}

// Looking back one block covers the pulls that gave nothing too: their peaks stay 0.
void CAudioRender::ReportLastBlock() {
  ++unreported_blocks_;
  counters_.Add(a_render_energy, std::exchange(input_peak_, 0));
  if (std::exchange(output_peak_, 0) > 0) {
    if (in_long_silence_ && unreported_blocks_ > 1) ReportSilence(unreported_blocks_ % kLongSilenceBlocks);
    in_long_silence_ = false;
    unreported_blocks_ = 0;
  } else if (unreported_blocks_ >= kLongSilenceBlocks) {
    ReportSilence(kLongSilenceBlocks);
    in_long_silence_ = true;
  }
}

void CAudioRender::ReportSilence(uint64_t blocks) {
  counters_.AddBlocks(a_render_silence_time, blocks);
  unreported_blocks_ = 0;
}

// A format that cannot be played is not adopted, so the source is asked again for the next block.
bool CAudioRender::FollowSourceFormat() {
  PcmFormat format = format_;
  source_->GetAudioFormat(&format.rate_hz, &format.channels);
  if (!format.IsPlayable()) return false;
  if (format != format_) {
    fade_.Rescale(format_, format);
    format_ = format;
    converter_.reset();
  }
  return true;
}

bool CAudioRender::Fill(std::span<int16_t> output, const Pull& pull) {
  const bool changes_speed = speed_changer_.IsActive();
  if (!converter_ && !changes_speed) return PullFromSource(output, pull);

  const std::span pulled = std::span(pulled_).first(format_.BlockSamples());
  if (!(changes_speed ? PullAtChangedSpeed(pull) : PullFromSource(pulled, pull))) return false;
  if (converter_) {
    converter_->ConvertFrame10ms(pulled.data(), output.data());
  } else {
    std::copy_n(pulled.begin(), std::min(pulled.size(), output.size()), output.begin());
  }
  return true;
}

bool CAudioRender::PullAtChangedSpeed(const Pull& pull) {
  if (!speed_changer_.Prepare(format_)) return false;
  do {
    if (speed_changer_.WantsPiece()) {
      if (!PullFromSource(speed_changer_.piece(), pull)) return false;
      speed_changer_.StretchPiece();
    }
  } while (!speed_changer_.TakeBlock(pulled_.data()));
  return true;
}

bool CAudioRender::PullFromSource(std::span<int16_t> samples, const Pull& pull) {
  const uint32_t start_ms = TickCountMs();
  const bool has_data = source_->OnRenderAudioData(samples.data(), static_cast<int>(samples.size_bytes()),
                                                   format_.FrameBytes(), pull.playout_delay_ms);
  pull.source_times.Add(TickCountMs() - start_ms);
  if (!has_data) manager_.host().CountRenderNoData();
  return has_data;
}

void CAudioRender::Shape(std::span<int16_t> block, PcmFormat mix_format) {
  input_peak_ = PeakOf(block);
  volume_.Apply(block.data(), static_cast<int>(block.size()) / mix_format.channels, mix_format.channels);
  fade_.Apply(block, mix_format.channels);
  if (show_level_) ShowLevel(block, mix_format);
  if (mute_) std::ranges::fill(block, 0);
  output_peak_ = PeakOf(block);
}

void CAudioRender::ShowLevel(std::span<const int16_t> block, PcmFormat mix_format) {
  if (!meter_.Process(block.data(), block.size_bytes(), mix_format.FrameBytes())) return;
  int level = meter_.GetLevel();
  if (std::exchange(shown_level_, level) != level) source_->OnVolumeVisNotify(&level);
}

}  // namespace varadid
