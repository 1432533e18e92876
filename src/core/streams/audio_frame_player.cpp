#include "core/streams/audio_frame_player.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/streams/speed_changer.h"
#include "system/clock.h"
#include "system/log_arguments.h"

namespace varadid {
namespace {

constexpr uint32_t kPollMs = 5;
constexpr double kAheadMs = 100;
constexpr double kLowLatencyAheadMs = 20;
constexpr double kFillAheadMs = 50;

// Concealing more than this sounds worse than the gap, and adds to the delay.
constexpr int32_t kMaxConcealedFrames = 2;

constexpr uint64_t kPacketPullsPerLogLine = 500;
constexpr uint64_t kRenderPullsPerLogLine = 1000;

constexpr uint32_t kRefusedCodecRetryMs = 1000;

}  // namespace

CAudioFramePlayer::CAudioFramePlayer(IStreamHost& host)
    : host_(host), thread_("CAudioFramePlayer.Thread", [this] { DecodeUntilStopped(); }) {}

CAudioFramePlayer::~CAudioFramePlayer() { Stop(); }

void CAudioFramePlayer::Destroy() { delete this; }

bool CAudioFramePlayer::Start(IAudioFramePlayerNotify* source, uint32_t id, bool low_latency) {
  if (source_ || !source) return false;
  render_.reset(host_.CreateAudioRender());
  if (!render_) return false;
  source_ = source;
  id_ = id;
  low_latency_ = low_latency;
  speed_ = 1;  // As the new render has it.

  render_->Open(DecodedAudio::kInitialFormat.rate_hz, DecodedAudio::kInitialFormat.channels, 16, 0);
  render_->Start(this);
  AudioLog("CAudioFramePlayer::Start, id: %u, low latency: %d", id, low_latency);
  if (!thread_.Start()) {
    Stop();
    return false;
  }
  AudioLog("CAudioFramePlayer::Start,decode thread start");
  return true;
}

void CAudioFramePlayer::Stop() {
  thread_.Stop();
  source_ = nullptr;
  if (render_) render_->Stop();
  render_.reset();
  decoder_.reset();
  audio_.Close();
  packet_pulls_.last_log_ms = 0;
  AudioLog("CAudioFramePlayer::Stop");
}

bool CAudioFramePlayer::StartTrickPlay(double speed) {
  if (!render_) {
    AudioLog("CAudioFramePlayer::StartTrickPlay no render is created");
    return false;
  }
  render_->StartAudioAccelerate(speed);
  if (SpeedChanger::Accepts(speed)) speed_ = speed;
  return true;
}

bool CAudioFramePlayer::StopTrickPlay() {
  if (!render_) {
    AudioLog("CAudioFramePlayer::StopTrickPlay no render is created");
    return false;
  }
  speed_ = 1;
  render_->StopAudioAccelerate();
  return true;
}

bool CAudioFramePlayer::IsTrickPlaying() { return render_ && render_->IsAudioAccelerating(); }

void CAudioFramePlayer::DecodeUntilStopped() {
  AudioLog("CAudioFramePlayer::ThreadFunc,decode run");
  while (!thread_.IsStopping()) {
    thread_.Wait(kPollMs);
    DecodeAhead(low_latency_ ? kLowLatencyAheadMs * speed_ : kAheadMs);
  }
}

void CAudioFramePlayer::FillAhead() { DecodeAhead(kFillAheadMs); }

void CAudioFramePlayer::DecodeAhead(double ahead_ms) {
  do {
    if (catch_up_) {
      audio_.MoveShortened();
    } else {
      audio_.Move();
    }
  } while (audio_.ReadyMs() < ahead_ms && !thread_.IsStopping() && DecodeAudio());
}

bool CAudioFramePlayer::DecodeAudio() {
  AudioFramePacket packet;
  std::memset(&packet, 0, sizeof(packet));  // The padding too.
  const bool pulled = source_->PullAudioData(&packet, 0, &catch_up_, audio_.RemovedMs(), audio_.QueuedMs()) &&
                      packet.frameLength <= sizeof(packet.payload);
  if (!catch_up_) audio_.ForgetRemoved();

  const bool has_frame = pulled && packet.frameLength > 0;
  CountPacketPull(packet, has_frame);
  // A pull that leaves nothing to decode is as good as a failed one: the thread waits before it asks again, or a
  // sender of empty or foreign packets would keep it spinning.
  if (!has_frame) return false;
  if ((!decoder_ || packet.codecType != codec_type_) && !MakeDecoder(packet.codecType)) return false;

  if (packet.index != last_index_ + 1) ConcealLossBefore(packet.index);
  frame_pcm_.clear();  // Some decoders append.
  decoder_->DecodeToString(packet.payload, packet.frameLength, frame_pcm_);
  audio_.Append(frame_pcm_);
  last_index_ = packet.index;
  last_sender_ = packet.ssrc;
  return true;
}

void CAudioFramePlayer::CountPacketPull(const AudioFramePacket& packet, bool has_frame) {
  auto& pulls = packet_pulls_;
  if (++pulls.count % kPacketPullsPerLogLine == 1) {
    const uint32_t now_ms = TickCountMs();
    AudioLog(
        "%s: pull count %llu, succed %u, fail %u in %u ms, this frame info: codecType %u, index %u, frameLength %u, "
        "key frame %u, ssrc %u, timestamp %u, vad result %d",
        "varadid::CAudioFramePlayer::DecodeAudio", Llu(pulls.count), pulls.succeeded, pulls.failed,
        now_ms - pulls.last_log_ms, packet.codecType, packet.index, packet.frameLength, packet.keyFrame, packet.ssrc,
        packet.timestamp, packet.vad);
    pulls.last_log_ms = now_ms;
    pulls.succeeded = pulls.failed = 0;
  }
  ++(has_frame ? pulls.succeeded : pulls.failed);
}

bool CAudioFramePlayer::MakeDecoder(uint8_t codec_type) {
  // The sender chooses the type, and may send nothing else: a type that has failed is tried again only now and then,
  // and its failure is logged once.
  std::optional<uint32_t>& refused_ms = refused_codec_types_[codec_type];
  const uint32_t now_ms = TickCountMs();
  if (refused_ms && now_ms - *refused_ms < kRefusedCodecRetryMs) return false;

  // The current decoder and its audio stay until the new one exists, so a stray packet of a type that cannot be
  // decoded costs the stream nothing.
  ScopedDecoder decoder(CreateAudioDecoder(codec_type));
  if (!decoder) {
    if (!refused_ms) AudioLog("Create AudioDecoder fail ,Type:%d", codec_type);
    refused_ms = now_ms;
    return false;
  }
  refused_ms.reset();
  decoder_ = std::move(decoder);
  decoder_->Init();
  const CodecParameter format = GetCodecParameter(codec_type);
  AudioLog("Create AudioDecoder,Type:%d,SampleRate:%u,Channels:%d,bitRate:%u", codec_type, format.sampleRate,
           format.channels, format.bitRate);
  audio_.Open({format.sampleRate, format.channels});
  codec_type_ = codec_type;
  return true;
}

void CAudioFramePlayer::ConcealLossBefore(uint32_t index) {
  // Negative for a late or repeated packet, and right across the wrap.
  const int32_t lost = std::min(static_cast<int32_t>(index - last_index_ - 1), kMaxConcealedFrames);
  AudioLog("DecodeLoss,frameIndex=%d,m_lastFrameIndex=%d,decodeLossCount=%d", index, last_index_, lost);
  for (int32_t i = 0; i < lost; ++i) {
    frame_pcm_.clear();
    decoder_->DecodeLossToString(frame_pcm_);
    audio_.Append(frame_pcm_);
    AudioLog("CAudioFramePlayer DecodeLoss: %u, %d, %d, %d", id_, kMaxConcealedFrames, last_index_,
             last_sender_.load());
  }
}

void CAudioFramePlayer::GetAudioFormat(int* sample_rate_hz, int* channels) {
  const PcmFormat format = audio_.AnnounceFormat();
  *sample_rate_hz = format.rate_hz;
  *channels = format.channels;
}

bool CAudioFramePlayer::OnRenderAudioData(void* buffer, int bytes, int bytes_per_frame, int /*playout_delay_ms*/) {
  const bool succeeded = audio_.Read(buffer, bytes);
  CountRenderPull(succeeded, bytes, bytes_per_frame);
  return succeeded;
}

void CAudioFramePlayer::CountRenderPull(bool succeeded, int bytes, int bytes_per_frame) {
  auto& pulls = render_pulls_;
  if (succeeded) ++pulls.succeeded;
  if (pulls.count++ % kRenderPullsPerLogLine == 0) {
    AudioLog("CAudioFramePlayer OnRenderAudioData: %u, %d, %u, %d, %d, %d", id_, succeeded ? bytes : 0, bytes_per_frame,
             std::exchange(pulls.succeeded, 0), audio_.ReadyBytes(), bytes);
  }

  if (!succeeded) {
    ++pulls.failure_run;
    pulls.failed_sender = last_sender_;
    return;
  }
  if (pulls.failure_run > 0) {
    // A gap between two senders is no fault.
    if (pulls.failed_sender == last_sender_) {
      AudioLog("CAudioFramePlayer OnRenderAudioData Fail: %u, %d, %d", id_, pulls.failure_run, pulls.success_run);
    }
    pulls.failure_run = pulls.success_run = 0;
  }
  ++pulls.success_run;
}

}  // namespace varadid
