// Where the microphone, the loopback and the pushed audio become the one block that the captures receive.

#include <array>

#include "core/audio_core.h"
#include "core/audio_sources.h"
#include "system/log.h"

namespace varadid {
namespace {

using vozerididozirar::AudioFrame;

// The loopback's clock is not the microphone's. What it gains is cut away before it becomes an audible delay.
constexpr int kLoopbackBacklogLimit = 8;
constexpr int kLoopbackBacklogKept = 3;

constexpr size_t kMaxMixedFrames = 3;

void LimitBacklog(MixQueue& loopback_queue) {
  const auto held = static_cast<int>(loopback_queue.Trim(kLoopbackBacklogLimit, kLoopbackBacklogKept));
  if (held <= kLoopbackBacklogLimit) return;
  AudioLog("m_mixedLoopbackAudioFrames.size %d, buffer too many data, pop_front", held);
  AudioLog("m_mixedLoopbackAudioFrames.size %d, after pop_front", kLoopbackBacklogKept);
}

}  // namespace

int32_t CAudioCore::SourceFlags() const { return SourceFlagsOf(source_type_); }

void CAudioCore::SetAudioSourceType(AudioSourceType type) {
  if (type < kAudioSourceMic || type > kAudioSourceNone) return;
  const AudioSourceType before = source_type_.exchange(type);
  AudioLog("SetAudioSourceType: %d -> %d", before, type);

  const int32_t changed = SourceFlagsOf(before) ^ SourceFlagsOf(type);
  if (changed & kSourceFlagOuter) {
    AudioLog("ClearOuterDataBuffer");
    pushed_queue_.Clear();
  }
  if (changed & kSourceFlagLoopback) {
    AudioLog("ClearLoopbackDataBuffer");
    selected_loopback_queue_.Clear();
    mixed_loopback_queue_.Clear();
  }
}

void CAudioCore::ClearMixedBuffer() {
  AudioLog("ClearMixedBuffer");
  pushed_queue_.Clear();
  mixed_loopback_queue_.Clear();
  selected_loopback_queue_.Clear();
}

void CAudioCore::SetLoopbackMixMode(bool on) {
  if (loopback_mix_mode_.exchange(on) != on) monitor_.ResetOuterPush(pushed_.blocks);
}

bool CAudioCore::SetLowLatencyMode(bool on) {
  low_latency_ = on;
  return true;
}

/// Mixes the queued sources into the frame that sets the pace; its `frameId` says which source that is.
void CAudioCore::MixSources(AudioFrame& frame) {
  const int32_t sources = SourceFlags();
  const bool from_microphone = frame.frameId == kSourceFlagMic;
  const PcmFormat format = BlockOf(frame).format;

  std::optional<AudioFrame> loopback;
  if ((sources & kSourceFlagLoopback) && mixed_loopback_queue_.IsReady()) {
    LimitBacklog(mixed_loopback_queue_);
    loopback = PopFrame(mixed_loopback_queue_, CAudioDeviceMonitor::kDefaultLoopback, format);
  }
  std::optional<AudioFrame> pushed;
  if (from_microphone && (sources & kSourceFlagOuter) && pushed_queue_.IsReady()) {
    pushed = PopFrame(pushed_queue_, CAudioDeviceMonitor::kPushedAudio, format);
  }
  if (from_microphone && !(sources & kSourceFlagMic)) std::fill_n(frame.samples, frame.SampleCount(), int16_t{0});

  // Around a start or stop of the microphone both kinds of frame can be here at once, so each has its own mixer.
  MixFrames({&frame, loopback ? &*loopback : nullptr, pushed ? &*pushed : nullptr}, frame,
            from_microphone ? microphone_mixer_ : pushed_mixer_);
}

/// A queue that has run dry never stalls the capture: silence stands in.
AudioFrame CAudioCore::PopFrame(MixQueue& queue, CAudioDeviceMonitor::DummySource source, PcmFormat format) {
  AudioFrame frame = SilentFrame(format);
  if (!queue.Pop(frame)) monitor_.CountDummyData(source);
  return frame;
}

/// Null frames are skipped. `output` gives the format, and may be one of the frames.
void CAudioCore::MixFrames(std::initializer_list<const AudioFrame*> frames, AudioFrame& output, BlockMixer& mixer) {
  if (!mixer || mixer->IsFormatChanged(output.samplesPerChannel, output.channels)) {
    mixer = std::make_unique<CAudioBlockMixer>(output.samplesPerChannel, output.channels);
  }
  std::array<AudioBlock, kMaxMixedFrames> blocks{};
  uint32_t count = 0;
  for (const AudioFrame* frame : frames) {
    if (frame) blocks[count++] = {frame->samples, BlockOf(*frame).bytes};
  }
  mixer->MixInto(blocks.data(), count, output.samples);
}

void CAudioCore::DeliverToCaptures(AudioFrame& frame) {
  // Voice detection has heard only the microphone; a client that drops silence must not drop the music.
  if (SourceFlags() & (kSourceFlagLoopback | kSourceFlagOuter)) frame.voiceActivity = vozerididozirar::kVoiceActive;

  const PcmBlock block = BlockOf(frame);
  CallTap({&IAudioInfoNotify::OnFinalCaptureData, &CAudioStreamStatics::AddListenerElapse4}, block);
  captures_.NotifyAllAudioCapture(frame.samples, frame.samplesPerChannel, frame.sampleRateHz,
                                  static_cast<uint8_t>(frame.channels), frame.voiceActivity);
  if (!captures_.IsEmpty()) recorders_.PushRecordingToSaver(block);
  if (!renders_.IsEmpty()) recorders_.PushRecordingToPlaybackRecord(block);
}

}  // namespace varadid
