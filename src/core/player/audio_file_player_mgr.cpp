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
  // The render cannot be retired before it has started, as `player` is in the list by then.
  if (IAudioRender* render = Register(player)) {
    render->Open(kSampleRateHz, kChannels, kBitsPerSample, kNoFadeIn);
    render->Start(this);
  }
}

/// Returns the render if it is new, for the caller to start.
IAudioRender* AudioFilePlayerMgr::Register(AudioFilePlayerImpl* player) {
  const CriticalSectionGuard guard(*lock_);
  const bool had_render = render_ != nullptr;
  if (!had_render) render_ = host_.CreateAudioRender();
  players_.push_back(player);
  ++additions_;
  if (render_ != nullptr) idle_.CompareExchange(0, 1);
  AudioLog("AudioFilePlayerMgr AddAudioFilePlayer: %p, size: %d", player, static_cast<int>(players_.size()));
  return had_render ? nullptr : render_;
}

void AudioFilePlayerMgr::RemoveAudioFilePlayer(AudioFilePlayerImpl* player) {
  if (IAudioRender* render = Unregister(player)) {
    render->Destroy();
    host_.ClearMixedBuffer();
  }
}

/// Returns the render if it is no longer needed, for the caller to destroy.
IAudioRender* AudioFilePlayerMgr::Unregister(AudioFilePlayerImpl* player) {
  const CriticalSectionGuard guard(*lock_);
  if (players_.empty()) return nullptr;
  players_.remove(player);
  AudioLog("AudioFilePlayerMgr RemoveAudioFilePlayer: %p, size: %d", player, static_cast<int>(players_.size()));
  if (!players_.empty() || !idle_.CompareExchange(1, 0)) return nullptr;

  // A pull that got past `idle_` may be waiting for our lock. Let it through.
  const uint64_t additions = additions_;
  pull_left_->WaitFor(*lock_, kPullInFlightWaitMs);
  // A player that came meanwhile let pulls in again. Even if it has gone since, the render is for its removal to end.
  return additions_ == additions ? std::exchange(render_, nullptr) : nullptr;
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
