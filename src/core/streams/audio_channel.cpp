#include "core/streams/audio_channel.h"

#include "system/log.h"
#include "system/make_or_null.h"

namespace varadid {

void CAudioChannel::Destroy() { delete this; }

bool CAudioChannel::StartPacker(IAudioFramePackerNotify* receiver, int codec_type) {
  CCountedLockGuard guard(packer_lock_);
  if (packer_) return false;
  packer_ = vozerididozirar::MakeOrNull<CAudioFramePacker>(host_);
  // A packer that did not start must not stand in the way of the next.
  if (packer_ && !packer_->Start(receiver, codec_type)) packer_.reset();
  return packer_ != nullptr;
}

void CAudioChannel::StopPacker() {
  CCountedLockGuard guard(packer_lock_);
  packer_.reset();
}

bool CAudioChannel::StartPlayer(IAudioFramePlayerNotify* source, uint32_t id, bool low_latency) {
  CCountedLockGuard guard(players_lock_);
  const auto [entry, is_new] = players_.try_emplace(id, host_);
  return !is_new || entry->second.Start(source, id, low_latency);
}

void CAudioChannel::StopPlayer(uint32_t id) {
  CCountedLockGuard guard(players_lock_);
  players_.erase(id);
}

bool CAudioChannel::StartTrickPlay(uint32_t id, double speed) {
  AudioLog("%s id %u, speadRate = %f", "varadid::CAudioChannel::StartTrickPlay", id, speed);
  CCountedLockGuard guard(players_lock_);
  CAudioFramePlayer* player = FindPlayer(id);
  return player && player->StartTrickPlay(speed);
}

bool CAudioChannel::StopTrickPlay(uint32_t id) {
  AudioLog("%s id %u", "varadid::CAudioChannel::StopTrickPlay", id);
  CCountedLockGuard guard(players_lock_);
  CAudioFramePlayer* player = FindPlayer(id);
  return player && player->StopTrickPlay();
}

bool CAudioChannel::IsTrickPlaying(uint32_t id) {
  CCountedLockGuard guard(players_lock_);
  CAudioFramePlayer* player = FindPlayer(id);
  return player && player->IsTrickPlaying();
}

CAudioFramePlayer* CAudioChannel::FindPlayer(uint32_t id) {
  const auto entry = players_.find(id);
  return entry == players_.end() ? nullptr : &entry->second;
}

}  // namespace varadid
