#pragma once

#include <cstdint>
#include <memory>

#include "mixing/audio_convert.h"
#include "mixing/frame_mixer.h"
#include "signal/audio_frame.h"
#include "system/byte_ring_buffer.h"
#include "system/critical_section.h"

namespace vozerididozirar {

/// Lets the user hear the microphone: the capture thread queues 10 ms blocks, the render thread mixes them in.
/// A block that finds no room, or is too large for an AudioFrame, is left out.
class PlayBackModeTap {
 public:
  /// Switching off frees everything and forgets the playout format.
  void SetOn(bool on);
  /// Does nothing until a playout block has shown which format to convert to.
  void QueueCapturedBlock(const int16_t* block, uint32_t frames, uint32_t channels);
  void MixIntoPlayout(int16_t* block, uint32_t frames, uint32_t channels);

 private:
  // Room for the jitter between the two threads; any more would be heard as delay.
  static constexpr uint32_t kQueuedBlocks = 4;

  uint32_t BlockBytes() const;

  varadid::CCountedLock lock_;
  bool on_ = false;
  int32_t rate_hz_ = 0;  // The playout format, in which blocks are queued.
  int32_t channels_ = 0;
  std::unique_ptr<varadid::CAudioFrameMixer> mixer_;
  varadid::CAudioConvertHolder converter_;
  std::unique_ptr<varadid::CByteRingBuffer> ring_;
  AudioFrame scratch_;
};

}  // namespace vozerididozirar
