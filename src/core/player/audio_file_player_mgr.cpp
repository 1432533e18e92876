#include "core/player/audio_file_player_mgr.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/player/audio_file_player_impl.h"
#include "system/log.h"

namespace varadid {
namespace {

using vozerididozirar::AudioFrame;
using vozerididozirar::CriticalSectionGuard;

constexpr int kBitsPerSample = 16;
constexpr int kNoFadeIn = 0;
constexpr uint32_t kPullInFlightWaitMs = 1000;

}  // namespace

AudioFilePlayerMgr::AudioFilePlayerMgr(FilePlayerHost& host)
    : host_(host),
      pull_left_(vozerididozirar::ConditionVariableWrapper::NewConditionVariable()),
      lock_(vozerididozirar::CriticalSectionWrapper::NewCriticalSection()) {}

AudioFilePlayerMgr::~AudioFilePlayerMgr() { host_.ClearMixedBuffer(); }

void AudioFilePlayerMgr::AddAudioFilePlayer(AudioFilePlayerImpl* player) {
  const CriticalSectionGuard guard(*lock_);
  if (render_ == nullptr) StartRender();
  players_.push_back(player);
  ++additions_;
  if (render_ != nullptr) idle_.CompareExchange(0, 1);
  AudioLog("AudioFilePlayerMgr AddAudioFilePlayer: %p, size: %d", player, static_cast<int>(players_.size()));
}

void AudioFilePlayerMgr::StartRender() {
  render_ = host_.CreateAudioRender();
  if (render_ == nullptr) return;
  render_->Open(kSampleRateHz, kChannels, kBitsPerSample, kNoFadeIn);
  render_->Start(this);
}

void AudioFilePlayerMgr::RemoveAudioFilePlayer(AudioFilePlayerImpl* player) {
  const CriticalSectionGuard guard(*lock_);
  if (players_.empty()) return;
  players_.remove(player);
  AudioLog("AudioFilePlayerMgr RemoveAudioFilePlayer: %p, size: %d", player, static_cast<int>(players_.size()));
  if (players_.empty() && idle_.CompareExchange(1, 0)) RetireRender();
}

void AudioFilePlayerMgr::RetireRender() {
  // A pull that got past `idle_` may be waiting for our lock, holding the one that Destroy needs. Let it through.
  const uint64_t additions = additions_;
  pull_left_->WaitFor(*lock_, kPullInFlightWaitMs);
  // A player that came meanwhile let pulls in again. Even if it has gone since, the render is for its removal to end.
  if (additions_ != additions) return;
  std::exchange(render_, nullptr)->Destroy();
  host_.ClearMixedBuffer();
}

bool AudioFilePlayerMgr::SetFeedBackToMicMode() {
  const CriticalSectionGuard guard(*lock_);
  if (players_.empty()) return false;
  const AudioSourceType type = WantedSourceType();
  if (type != source_type_) {
    source_type_ = type;
    host_.SetAudioSourceType(type);
    AudioLog("AudioFilePlayerMgr SetFeedBackToMicMode: %d", type);
  }
  return true;
}

AudioSourceType AudioFilePlayerMgr::WantedSourceType() const {
  const auto any_has = [&](FilePlayerFeedback mode) {
    return std::ranges::find(players_, mode, &AudioFilePlayerImpl::feedback_mode) != players_.end();
  };
  if (any_has(kFeedbackWithMic)) return kAudioSourceMicOuterLoopback;
  if (!any_has(kFeedbackInsteadOfMic)) return kAudioSourceMic;
  return any_has(kFeedbackNone) ? kAudioSourceMicOuterLoopback : kAudioSourceOuter;
}

bool AudioFilePlayerMgr::OnRenderAudioData(void* buffer, int byte_count, int bytes_per_frame,
                                           int /*playout_delay_ms*/) {
  if (idle_.Value() != 0 || byte_count < 0 || std::cmp_greater(byte_count, sizeof AudioFrame::samples)) return false;
  const CriticalSectionGuard guard(*lock_);
  if (players_.empty()) {
    pull_left_->NotifyAll();
    return false;
  }

  PullPlayers(byte_count, bytes_per_frame);
  AudioFrame mix;  // Stays silent when no player delivered.
  main_mixer_.Mix(&mix);
  std::memcpy(buffer, mix.samples, byte_count);
  if (feedback_mixer_.Mix(&mix)) host_.PushOuterData(mix.samples, byte_count, kSampleRateHz, kChannels, 0, false);
  return true;
}

void AudioFilePlayerMgr::PullPlayers(int byte_count, int bytes_per_frame) {
  for (AudioFilePlayerImpl* player : players_) {
    AudioFrame* frame = main_mixer_.GetFrame();
    if (!player->GetAudioData(frame->samples, byte_count, bytes_per_frame, kSampleRateHz, kChannels)) {
      main_mixer_.ReleaseFrame(frame);
    } else if (player->feedback_mode() != kFeedbackNone) {
      feedback_mixer_.GetFrame()->CopyFrom(*frame);
    }
  }
}

}  // namespace varadid
