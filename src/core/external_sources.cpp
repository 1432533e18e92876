// Loopback and pushed audio. While the microphone runs it sets the pace, and these wait in queues to be mixed into its
// blocks; without it they go to the captures on the thread that brings them.

#include "core/audio_core.h"
#include "core/audio_sources.h"
#include "system/log.h"

namespace varadid {
namespace {

using vozerididozirar::AudioFrame;

constexpr uint32_t kMinPushRateHz = 100;
constexpr uint32_t kMaxPushRateHz = 192000;

PcmFormat FormatOf(uint32_t rate_hz, uint32_t channels) {
  return {static_cast<int32_t>(rate_hz), static_cast<int32_t>(channels)};
}

}  // namespace

void CAudioCore::Loopback(const int16_t* samples, uint32_t byte_count, uint32_t sample_rate_hz, uint32_t channels,
                          int32_t /*channel_mask*/, int32_t /*reserved*/) {
  StreamActivity& activity = default_loopback_.activity;
  const uint32_t gap_ms = activity.NoteCallback().value_or(0);
  if (gap_ms > kBlockGapMs) monitor_.CountLoopbackBlock();
  if (gap_ms > kLoggedGapMs) AudioLog("CAudioCore::Loopback Block: %d, %u", gap_ms, activity.blocks.load());
  ++activity.blocks;

  const PcmBlock block{samples, byte_count, FormatOf(sample_rate_hz, channels)};
  AddStatics(a_d_lpb_engy, activity.NotePeak(samples, block.format.BlockFrames()));
  AddStatics(a_d_lpb_fm_cnt, 1);

  if (std::optional<AudioFrame> frame = ReceiveLoopback(default_loopback_, block)) MixLoopbackFrame(*frame);
}

void CAudioCore::SelectLoopback(const int16_t* samples, uint32_t byte_count, uint32_t sample_rate_hz, uint32_t channels,
                                int32_t /*channel_mask*/, int32_t /*reserved*/) {
  const PcmBlock block{samples, byte_count, FormatOf(sample_rate_hz, channels)};
  selected_loopback_.activity.NotePeak(samples, block.format.BlockFrames());

  const std::optional<AudioFrame> frame = ReceiveLoopback(selected_loopback_, block);
  if (frame && selected_loopback_queue_.Push(*frame, low_latency_)) AudioLog("m_bMixSelectLoopbackReady is true");
}

/// The block with mute and volume applied, in the output format; none when the source type leaves loopback out.
std::optional<AudioFrame> CAudioCore::ReceiveLoopback(LoopbackSource& source, const PcmBlock& block) {
  const PcmFormat format{block.format.rate_hz, block.format.channels > 1 ? 2 : 1};
  const size_t received = block.bytes / sizeof(int16_t);
  source.scratch.assign(std::max<size_t>(received, format.BlockFrames() * format.channels), 0);
  int16_t* const samples = source.scratch.data();
  if (!capture_muted_) std::copy_n(block.samples, received, samples);
  source.volume.Apply(samples, format.BlockFrames(), format.channels);
  CallTap(source.raw_tap, {samples, block.bytes, block.format});

  if (!(SourceFlags() & kSourceFlagLoopback)) return std::nullopt;
  source.activity.format = format;
  const AudioFrame frame = ConvertToFrame(source.converter, {samples, block.bytes, format}, output_format_);
  CallTap(source.converted_tap, BlockOf(frame));
  return frame;
}

void CAudioCore::MixLoopbackFrame(AudioFrame& frame) {
  if (selected_loopback_queue_.IsReady()) {
    const AudioFrame selected =
        PopFrame(selected_loopback_queue_, CAudioDeviceMonitor::kSelectedLoopback, BlockOf(frame).format);
    MixFrames({&frame, &selected}, frame, loopback_pair_mixer_);
  }

  const bool microphone_leads = MicrophoneLeads();
  const bool loopback_leads = !microphone_leads && !loopback_mix_mode_;
  if (microphone_leads || loopback_leads) {
    CallTap({&IAudioInfoNotify::OnExternalSourceData, &CAudioStreamStatics::AddListenerElapse9}, BlockOf(frame));
  }
  if (loopback_leads) {
    DeliverToCaptures(frame);
  } else if (mixed_loopback_queue_.Push(frame, low_latency_)) {
    AudioLog("m_bMixLoopbackReady is true");
  }
}

void CAudioCore::PushOuterData(const void* data, uint32_t byte_count, uint32_t sample_rate_hz, uint32_t channels,
                               int32_t /*reserved*/, bool is_float) {
  if (!data || sample_rate_hz < kMinPushRateHz || sample_rate_hz > kMaxPushRateHz) return;
  pushed_.format = FormatOf(sample_rate_hz, channels);
  if (!(SourceFlags() & kSourceFlagOuter)) return;

  const CCountedLockGuard guard(push_lock_);
  const PcmFormat output_format = output_format_;
  pushed_buffer_.Write(data, byte_count, channels != 0 ? channels : output_format.channels, is_float);

  AudioFrame block = SilentFrame(FormatOf(sample_rate_hz, 2));
  while (pushed_buffer_.Read(block)) {
    ++pushed_.blocks;
    pushed_.NotePeak(block.samples, block.samplesPerChannel);
    AudioFrame frame = ConvertToFrame(pushed_converter_, BlockOf(block), output_format);
    RoutePushedFrame(frame);
  }
}

void CAudioCore::RoutePushedFrame(AudioFrame& frame) {
  if (MicrophoneLeads()) {
    pushed_queue_.Push(frame, low_latency_);
    return;
  }
  frame.frameId = kSourceFlagOuter;
  MixSources(frame);
  CallTap({&IAudioInfoNotify::OnExternalSourceData, &CAudioStreamStatics::AddListenerElapse10}, BlockOf(frame));
  DeliverToCaptures(frame);
}

}  // namespace varadid
