#pragma once

#include <cstdint>

namespace varadid {

/// Receives the frames of an IAudioFramePacker. The engine never deletes it.
class IAudioFramePackerNotify {
 public:
  virtual ~IAudioFramePackerNotify() = default;

  /// Called on the packer's own thread, once per frame and in order; `data` is valid during the call only. Frames queue
  /// up without limit behind a slow call. Do not start, stop or destroy the packer from here.
  ///
  /// `length` is 0 when the encoder had nothing to give, and for FLAC more than an AudioFramePacket holds.
  /// `vad` is the VoiceActivityState of the frame's end, and `capture_tick_ms` the CalcTickCount() at that moment.
  /// `talk_spurt` goes up, and wraps, with each Start() and each change from kVoicePassive to kVoiceActive.
  virtual void OnEncodedFrame(const void* data, int length, int vad, uint32_t capture_tick_ms, uint8_t talk_spurt) = 0;
};

/// Encodes what the engine captures. While started it counts as a capture, and has a thread of its own.
///
/// Made by IAudioEngine::CreateAudioFramePacker(), and destroyed before the last engine. One thread at a time may call.
class IAudioFramePacker {
 public:
  virtual ~IAudioFramePacker() = default;

  /// Stops and deletes the packer.
  virtual void Destroy() = 0;

  /// Encodes with an AudioCodecType, in the format that GetCodecParameter() gives for it. The receiver is not owned.
  /// False, with nothing changed, when the packer is started, the receiver is null or the type has no encoder.
  virtual bool Start(IAudioFramePackerNotify* receiver, int codec_type) = 0;

  /// Waits for a call to the receiver that is in progress; none follows. Frames not yet encoded are dropped.
  virtual void Stop() = 0;
};

}  // namespace varadid
