#pragma once

#include <cstddef>
#include <cstdint>

namespace varadid {

/// One encoded frame for an IAudioFramePlayer. A FLAC or Ogg Opus stream may be cut into packets anywhere.
struct AudioFramePacket {
  static constexpr size_t kMaxPayloadBytes = 1024;

  uint8_t payload[kMaxPayloadBytes];
  /// The bytes in `payload`. A packet with none, or with more than fit, is skipped, and the player waits as after
  /// a false from PullAudioData().
  uint16_t frameLength;
  uint32_t timestamp;  ///< Only logged, as are `ssrc`, `keyFrame` and `vad`.
  uint8_t ssrc;
  uint32_t index;  ///< Counts up from 1. Up to two missing packets in a row are replaced by concealment.
  /// An AudioCodecType. A change drops the audio that is waiting to be played. A packet of a type that cannot be
  /// decoded is skipped as one without a payload, and changes nothing.
  uint8_t codecType;
  uint8_t keyFrame;
  int32_t vad;
};
static_assert(sizeof(AudioFramePacket) == 1048 && offsetof(AudioFramePacket, timestamp) == 1028 &&
              offsetof(AudioFramePacket, index) == 1036 && offsetof(AudioFramePacket, vad) == 1044);

/// Supplies the frames of an IAudioFramePlayer. The engine never deletes it.
class IAudioFramePlayerNotify {
 public:
  virtual ~IAudioFramePlayerNotify() = default;

  /// Fills the zeroed `packet` and gives true, or gives false to be asked again within 5 ms. Called on the player's own
  /// thread whenever it runs low. Do not call the player, or its channel, from here.
  ///
  /// While `*catch_up` is left true, the player gains time by cutting a pitch period out of every 30 ms where that
  /// cannot be heard. `removed_ms` is what it has cut since the flag was last false, and `queued_ms` the decoded audio
  /// that is waiting to be played. `reserved` is 0.
  virtual bool PullAudioData(AudioFramePacket* packet, int reserved, bool* catch_up, double removed_ms,
                             double queued_ms) = 0;
};

/// Decodes and plays one stream of frames. While started it counts as a render, and has a thread of its own.
/// It plays packets in the order given: reordering and riding out network jitter are the client's.
///
/// Made by IAudioEngine::CreateAudioFramePlayer(), and destroyed before the last engine. One thread at a time may call.
class IAudioFramePlayer {
 public:
  virtual ~IAudioFramePlayer() = default;

  /// Stops and deletes the player.
  virtual void Destroy() = 0;

  /// Decodes 100 ms ahead, or 20 ms with `low_latency`. The source is not owned; `id` names the player in the log.
  /// False, with nothing changed, when the player is started or the source is null.
  virtual bool Start(IAudioFramePlayerNotify* source, uint32_t id, bool low_latency) = 0;

  /// Waits for a call to the source that is in progress; none follows. A later Start() expects the next `index`.
  virtual void Stop() = 0;

  /// Changes the speed as IAudioRender::StartAudioAccelerate() does. These three are false unless started.
  virtual bool StartTrickPlay(double speed) = 0;
  virtual bool StopTrickPlay() = 0;
  virtual bool IsTrickPlaying() = 0;
};

}  // namespace varadid
