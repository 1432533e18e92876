// The renders' way to the device and to echo control, on the render thread.

#include "core/audio_core.h"
#include "system/clock.h"
#include "system/log.h"

namespace varadid {

using vozerididozirar::AudioFrame;

int32_t CAudioCore::NeedMorePlayData(uint32_t samples_per_channel, uint8_t /*bytes_per_frame*/, uint8_t channels,
                                     uint32_t sample_rate_hz, int16_t* samples, uint32_t& samples_delivered,
                                     int64_t* /*elapsed_time_ms*/, int64_t* /*ntp_time_ms*/) {
  const DeviceBlock block{
      samples, static_cast<int32_t>(samples_per_channel), {static_cast<int32_t>(sample_rate_hz), channels}};

  const uint16_t delay_ms = WatchPlayoutCallback(block);
  AddStatics(a_render_frames, 1);
  AddStatics(a_play_to_system_energy, playout_.NotePeak(samples, block.frames));  // Still the block played before.

  // Echo control must see both directions from the same moment on, so in a call each waits for the other.
  playout_ran_ = true;
  const bool in_call = InVoiceCall();
  if (in_call && !recording_ran_) {
    block.Silence();
    return 0;
  }

  if (PlayoutTakesLightPath()) {
    PullRenders(block, delay_ms);
    debug_recorder_.WriteFarEnd(block.View());
  } else {
    AudioFrame far_end = in_call ? PlayAtProcessingFormat(block, delay_ms) : PlayAtDeviceFormat(block, delay_ms);
    debug_recorder_.WriteFarEnd(BlockOf(far_end));
    processing_->AnalyzeRenderFrame(&far_end);
  }
  if (!renders_.IsEmpty()) recorders_.PushPlayout(block.View());
  samples_delivered = samples_per_channel;
  return 0;
}

/// Returns the device's playout delay in ms.
uint16_t CAudioCore::WatchPlayoutCallback(const DeviceBlock& block) {
  const auto device = GetDeviceModule();
  if (const auto gap_ms = playout_.NoteCallback()) CheckPlayoutGap(device.get(), *gap_ms);
  playout_stalled_ = false;

  if (const PcmFormat before = playout_.format.exchange(block.format); before != block.format) {
    AudioLog("CAudioCore is playout: %u, %u, %u, %u, %u, %u", block.format.rate_hz, block.format.channels,
             before.rate_hz, before.channels, block.frames, playout_.blocks.load());
  }

  uint16_t delay_ms = 0;
  if (device) device->PlayoutDelay(&delay_ms);
  EventStatics().AddPlayoutDelay(delay_ms);
  ++playout_.blocks;
  return delay_ms;
}

void CAudioCore::CheckPlayoutGap(AudioDeviceModule* device, uint32_t gap_ms) {
  vozerididozirar::PlayoutBufferType type{};
  uint16_t buffer_ms = 0;
  const bool buffer_known = device && device->GetPlayoutBufferConfig(&type, &buffer_ms) == 0;
  AddStatics(a_render_hardware_buf, buffer_ms);
  const uint32_t previous_buffer_ms = last_playout_buffer_ms_.exchange(buffer_ms);
  if (gap_ms <= buffer_ms + kLateMarginMs) return;

  AudioLog("[playout-late] m_lastPlayoutDurationRemain: %u, passTick: %u, playoutDurationRemain %u", previous_buffer_ms,
           gap_ms, buffer_ms);
  if (buffer_known) {
    AddStatics(a_render_thread_lags, static_cast<int32_t>(gap_ms));
    AddStatics(a_render_thread_jitter, static_cast<int32_t>(gap_ms));
  }
  if (playout_stalled_) {
    const uint32_t counted_until_ms = playout_stall_counted_until_ms_;
    AddStatics(a_render_lag_time_200, static_cast<int32_t>(TickCountMs() - counted_until_ms));
  }
  if (gap_ms > kBlockGapMs) monitor_.CountPlayoutBlock();
  if (gap_ms > kLoggedGapMs) AudioLog("CAudioCore::Playout Block: %d, %u", gap_ms, playout_.blocks.load());
}

bool CAudioCore::PlayoutTakesLightPath() const {
  const bool duplex = recording_started_ && playout_started_;
  return !processing_ || (IsUnprocessedBroadcast() && !duplex);
}

/// Muted renders are pulled all the same, so that they keep their place.
void CAudioCore::PullRenders(const DeviceBlock& block, uint16_t delay_ms) {
  const auto channels = static_cast<uint8_t>(block.format.channels);
  const bool mixed = renders_.GetAudio(block.samples, block.format.BlockFrames(), static_cast<uint8_t>(channels * 2),
                                       channels, block.format.rate_hz, delay_ms);
  if (!mixed || playout_muted_) block.Silence();
}

/// For calls: the device plays exactly what echo control is shown. Returns that far end.
AudioFrame CAudioCore::PlayAtProcessingFormat(const DeviceBlock& block, uint16_t delay_ms) {
  AudioFrame far_end = SilentFrame(kFarEndFormat);
  PullRenders({far_end.samples, far_end.samplesPerChannel, kFarEndFormat}, delay_ms);
  OverwriteFarEnd(far_end);
  ConvertBlock(playout_converter_, BlockOf(far_end), block.format, block.samples);
  return far_end;
}

/// For music: the device plays the full bandwidth in stereo. Returns the copy for echo control.
AudioFrame CAudioCore::PlayAtDeviceFormat(const DeviceBlock& block, uint16_t delay_ms) {
  PullRenders(block, delay_ms);
  AudioFrame far_end = ConvertToFrame(playout_converter_, block.View(), kFarEndFormat);
  OverwriteFarEnd(far_end);
  return far_end;
}

void CAudioCore::OverwriteFarEnd(AudioFrame& far_end) {
  far_end_input_.Overwrite(far_end);
  if (playout_muted_) std::fill_n(far_end.samples, far_end.SampleCount(), int16_t{0});
}

}  // namespace varadid
