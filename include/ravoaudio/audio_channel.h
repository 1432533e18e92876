#pragma once

#include <ravoaudio/audio_frame_packer.h>
#include <ravoaudio/audio_frame_player.h>

#include <cstdint>

namespace varadid {

/// The streams of one conversation: an IAudioFramePacker for what is sent, and an IAudioFramePlayer for each remote
/// talker, known by an id of the client's choice.
///
/// Made by IAudioEngine::CreateAudioChannel(), and destroyed before the last engine. Any thread may call, but not from
/// inside a call that the channel's packer or players make.
class IAudioChannel {
 public:
  virtual ~IAudioChannel() = default;

  /// Stops the packer and all players, and deletes the channel.
  virtual void Destroy() = 0;

  /// IAudioFramePacker::Start() on a new packer. False while one is running.
  virtual bool StartPacker(IAudioFramePackerNotify* receiver, int codec_type) = 0;
  virtual void StopPacker() = 0;

  /// IAudioFramePlayer::Start() on a new player. An id that is taken, even by a start that failed, gives true and
  /// changes nothing until StopPlayer().
  virtual bool StartPlayer(IAudioFramePlayerNotify* source, uint32_t id, bool low_latency) = 0;
  virtual void StopPlayer(uint32_t id) = 0;

  /// As the player's operations; false for an unknown id.
  virtual bool StartTrickPlay(uint32_t id, double speed) = 0;
  virtual bool StopTrickPlay(uint32_t id) = 0;
  virtual bool IsTrickPlaying(uint32_t id) = 0;
};

}  // namespace varadid
