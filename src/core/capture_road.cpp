// A microphone block's way from the device to the captures, on the capture thread.

#include "core/audio_core.h"
#include "core/audio_sources.h"
#include "system/log.h"

namespace varadid {

using vozerididozirar::AudioFrame;

int32_t CAudioCore::Recording(int16_t* samples, uint32_t samples_per_channel, uint8_t /*bytes_per_frame*/,
                              uint8_t channels, uint32_t sample_rate_hz, uint32_t /*total_delay_ms*/,
                              int32_t /*clock_drift*/, uint32_t /*current_mic_level*/, bool /*key_pressed*/,
                              uint32_t& /*new_mic_level*/) {
  const DeviceBlock block{
      samples, static_cast<int32_t>(samples_per_channel), {static_cast<int32_t>(sample_rate_hz), channels}};
  const PcmFormat output_format = output_format_;

  WatchRecordingCallback(block);
  if (capture_muted_) block.Silence();
  MeasureCapture(block);
  microphone_volume_stage_.Apply(samples, block.frames, channels);
  TapRawCapture(block.View(), output_format);

  // Echo control must see both directions from the same moment on, so in a call each waits for the other.
  recording_ran_ = true;
  if (InVoiceCall() && !playout_ran_) return 0;

  const AudioFrame processed =
      CaptureTakesLightPath() ? BypassProcessing(block.View(), output_format) : ProcessCapture(block.View());
  CallTap({&IAudioInfoNotify::OnRecordProcessedData, &CAudioStreamStatics::AddListenerElapse3}, BlockOf(processed));

  AudioFrame output = ConvertToFrame(capture_output_converter_, BlockOf(processed), output_format);
  CallTap({&IAudioInfoNotify::OnRecordOutputData, &CAudioStreamStatics::AddListenerElapse7}, BlockOf(output));

  output.voiceActivity = processed.voiceActivity;
  output.frameId = kSourceFlagMic;
  MixSources(output);
  DeliverToCaptures(output);

  // In play-back mode the device layer plays whatever it finds in the block afterwards.
  if (play_back_mode_.Wanted()) ConvertBlock(play_back_converter_, BlockOf(output), block.format, samples);
  return 0;
}

void CAudioCore::WatchRecordingCallback(const DeviceBlock& block) {
  const auto device = GetDeviceModule();
  uint16_t delay_ms = 0;
  const bool delay_known = device && device->RecordingDelay(&delay_ms) == 0;

  const uint32_t gap_ms = recording_.NoteCallback().value_or(0);
  if (gap_ms > delay_ms + kLateMarginMs) {
    if (delay_known) AddStatics(kCaptureBlocks, static_cast<int32_t>(gap_ms));
    if (gap_ms > kBlockGapMs) monitor_.CountRecordBlock();
    if (gap_ms > kLoggedGapMs) AudioLog("CAudioCore::Recording Block: %d, %u", gap_ms, recording_.blocks.load());
  }

  if (const PcmFormat before = recording_.format.exchange(block.format); before != block.format) {
    AudioLog("CAudioCore is recording: %u, %u, %u, %u, %u, %u", block.format.rate_hz, block.format.channels,
             before.rate_hz, before.channels, block.frames, recording_.blocks.load());
  }
  ++recording_.blocks;
  EventStatics().AddRecordDelay(delay_ms);
}

void CAudioCore::MeasureCapture(const DeviceBlock& block) {
  const int32_t peak = recording_.NotePeak(block.samples, block.frames);
  const int32_t voice = statics_.GetEngineGlobalStaticsHolder()->DetectCaptureVoice(
      block.samples, static_cast<uint8_t>(block.format.channels), block.format.rate_hz,
      VoiceActivityMonitor::kDefaultMode);
  if (voice == vozerididozirar::kVoicePassive) AddStatics(kCaptureSilentPeak, peak);
  AddStatics(a_cap_frames, 1);
  AddStatics(a_cap_energy, peak);
}

void CAudioCore::TapRawCapture(const PcmBlock& block, PcmFormat output_format) {
  if (raw_audio_listener_.IsEmpty()) return;
  constexpr Tap kTap{&IAudioInfoNotify::OnRecordRawData, &CAudioStreamStatics::AddListenerElapse2};
  if (block.format == output_format) {
    CallTap(kTap, block);
  } else {
    CallTap(kTap, BlockOf(ConvertToFrame(raw_tap_converter_, block, output_format)));
  }
}

bool CAudioCore::CaptureTakesLightPath() const {
  const bool duplex = recording_started_ && playout_started_ && playout_ran_;
  return !processing_ || (IsUnprocessedBroadcast() && !duplex);
}

AudioFrame CAudioCore::ProcessCapture(const PcmBlock& block) {
  AudioFrame frame = ConvertToFrame(capture_input_converter_, block, kNearEndFormat);
  near_end_input_.Overwrite(frame);
  debug_recorder_.WriteNearEnd(BlockOf(frame));

  // Until the playout road supplies the far end, the processing module is shown a silent one.
  if (!playout_ran_ && renders_.IsEmpty()) {
    AudioFrame far_end = SilentFrame(kFarEndFormat);
    processing_->AnalyzeRenderFrame(&far_end);
    debug_recorder_.WriteFarEnd(BlockOf(far_end));
  }

  processing_->ProcessCaptureFrame(&frame);  // After a failure the block goes on as it is: better than a hole.
  debug_recorder_.WriteOutput(BlockOf(frame));
  return frame;
}

/// The light path keeps the full bandwidth, which the processing rate would cut to 16 kHz.
AudioFrame CAudioCore::BypassProcessing(const PcmBlock& block, PcmFormat output_format) {
  AudioFrame frame = ConvertToFrame(capture_input_converter_, block, output_format);
  frame.voiceActivity = gAudioEngineFeature == kFeatureLiveBroadcast
                            ? vozerididozirar::kVoiceActive
                            : voice_monitor_.Process(block.samples, block.format.rate_hz, block.format.channels);
  debug_recorder_.WriteNearEnd(block);
  return frame;
}

}  // namespace varadid
