#pragma once

#include <ravoaudio/audio_accelerate.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/streams/pcm_format.h"
#include "system/byte_ring_buffer.h"
#include "system/critical_section.h"

namespace varadid {

/// A render's speed change: takes the source's audio in pieces that suit the speed, and gives 10 ms blocks.
///
/// Any thread starts and stops it while the playout thread passes audio through. Its lock is never held while the
/// source is called, so a client may change the speed under a lock that its source takes.
class SpeedChanger {
 public:
  /// False for NaN too. Below the minimum, a single sample would be stretched beyond a whole block.
  static bool Accepts(double speed) { return speed >= 0.01 && speed <= 5; }

  void Start(double speed);
  void Stop();
  bool IsActive();

  /// Once started: room for the next piece of the source, to be filled and then stretched. Empty while enough is ready.
  /// A new format drops the audio of the old one.
  std::span<int16_t> NextPiece(PcmFormat format);
  void StretchPiece(std::span<int16_t> piece);
  /// False while less than a block is ready.
  bool TakeBlock(int16_t* block);

 private:
  void Adopt(PcmFormat format);

  CCountedLock lock_;  // Guards these two.
  std::unique_ptr<IAudioAccelerate> accelerator_;
  double speed_ = 0;

  // The playout thread's.
  PcmFormat format_;
  std::vector<int16_t> work_;
  std::optional<CByteRingBuffer> ready_;
};

}  // namespace varadid
