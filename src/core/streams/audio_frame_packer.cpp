#include "core/streams/audio_frame_packer.h"

#include <string>

#include "system/clock.h"

namespace varadid {

CAudioFramePacker::CAudioFramePacker(IStreamHost& host)
    : host_(host), thread_("CAudioFramePacker.Thread", [this] { EncodeUntilStopped(); }) {}

CAudioFramePacker::~CAudioFramePacker() { Stop(); }

void CAudioFramePacker::Destroy() { delete this; }

bool CAudioFramePacker::Start(IAudioFramePackerNotify* receiver, int codec_type) {
  if (receiver_ || !receiver) return false;
  receiver_ = receiver;
  capture_.reset(host_.CreateAudioCapture());
  const PcmFormat format = MakeEncoder(codec_type);
  if (!capture_ || !format.IsSet() || !thread_.Start()) {
    Stop();
    return false;
  }
  AudioLog("CAudioFramePacker::Start,encoder thread start");

  ++talk_spurt_;
  capture_->SetFormat(format.rate_hz, format.channels, 16);
  capture_->Start(this);
  return true;
}

PcmFormat CAudioFramePacker::MakeEncoder(int codec_type) {
  encoder_.reset(CreateAudioEncoder(codec_type));
  if (!encoder_) return {};
  const CodecParameter format = GetCodecParameter(codec_type);
  if (codec_type == kAudioCodecFlac) {
    // Left alone, this encoder would mark its stream with another rate than it is captured at.
    CodecParameter settings = encoder_->GetParameter();
    settings.sampleRate = format.sampleRate;
    encoder_->SetParameter(settings);
  }
  if (!encoder_->Init() || encoder_->GetFrameBytes() <= 0) return {};
  frame_samples_ = encoder_->GetFrameBytes() / sizeof(int16_t);
  AudioLog("Create AudioEncoder,Type:%d,SampleRate:%u,Channels:%d,bitRate:%u", codec_type, format.sampleRate,
           format.channels, format.bitRate);
  return {format.sampleRate, format.channels};
}

void CAudioFramePacker::Stop() {
  if (capture_) capture_->Stop();
  capture_.reset();
  thread_.Stop();

  receiver_ = nullptr;
  collected_.clear();
  queue_.Clear();
  last_vad_ = vozerididozirar::kVoicePassive;
  encoder_.reset();
  AudioLog("CAudioFramePacker::Stop");
}

bool CAudioFramePacker::OnCaptureAudioData(const void* pcm, int bytes, int /*bytes_per_frame*/, int vad) {
  if (last_vad_ == vozerididozirar::kVoicePassive && vad == vozerididozirar::kVoiceActive) ++talk_spurt_;
  last_vad_ = vad;

  const auto* samples = static_cast<const int16_t*>(pcm);
  collected_.insert(collected_.end(), samples, samples + bytes / 2);
  // A frame can be shorter than a block, as it is for PCM.
  std::span<const int16_t> rest = collected_;
  for (; rest.size() >= frame_samples_; rest = rest.subspan(frame_samples_)) {
    queue_.Push(rest.first(frame_samples_), {TickCountMs(), talk_spurt_, vad});
    thread_.Wake();
  }
  collected_.erase(collected_.begin(), collected_.end() - std::ssize(rest));
  return true;
}

void CAudioFramePacker::EncodeUntilStopped() {
  constexpr uint32_t kIdleWaitMs = 10000;
  QueuedFrame frame;
  std::string encoded;
  while (!thread_.IsStopping()) {
    if (!queue_.Pop(&frame)) {
      thread_.Wait(kIdleWaitMs);
      continue;
    }
    encoded.clear();  // Some encoders append.
    encoder_->EncodeToString(frame.samples.data(), static_cast<int>(frame_samples_ * sizeof(int16_t)), encoded);
    receiver_->OnEncodedFrame(encoded.data(), static_cast<int>(encoded.size()), frame.info.vad,
                              frame.info.capture_tick_ms, frame.info.talk_spurt);
  }
}

}  // namespace varadid
