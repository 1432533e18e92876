#pragma once

#include <ravoaudio/audio_channel.h>

#include <cstdint>
#include <map>
#include <memory>

#include "core/streams/audio_frame_packer.h"
#include "core/streams/audio_frame_player.h"
#include "core/streams/stream_host.h"
#include "system/critical_section.h"

namespace varadid {

/// The channel. With a lock for each direction, waiting for a packer's thread never holds up the players.
class CAudioChannel final : public IAudioChannel {
 public:
  explicit CAudioChannel(IStreamHost& host) : host_(host) {}

  void Destroy() override;
  bool StartPacker(IAudioFramePackerNotify* receiver, int codec_type) override;
  void StopPacker() override;
  bool StartPlayer(IAudioFramePlayerNotify* source, uint32_t id, bool low_latency) override;
  void StopPlayer(uint32_t id) override;
  bool StartTrickPlay(uint32_t id, double speed) override;
  bool StopTrickPlay(uint32_t id) override;
  bool IsTrickPlaying(uint32_t id) override;

 private:
  CAudioFramePlayer* FindPlayer(uint32_t id);

  IStreamHost& host_;
  CCountedLock players_lock_;
  std::map<uint32_t, CAudioFramePlayer> players_;
  CCountedLock packer_lock_;
  std::unique_ptr<CAudioFramePacker> packer_;
};

}  // namespace varadid
