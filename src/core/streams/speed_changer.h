#pragma once

#include <ravoaudio/audio_accelerate.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/streams/pcm_format.h"
#include "system/byte_ring_buffer.h"

namespace varadid {

/// A render's speed change: takes the source's audio in pieces that suit the speed, and gives 10 ms blocks.
///
/// Any thread may start and stop it, without waiting. Only the playout thread touches the accelerator, and takes up a
/// new speed between two pieces.
class SpeedChanger {
 public:
  /// False for NaN too. Below the minimum, one sample frame would be stretched beyond a whole block.
  static bool Accepts(double speed) { return speed >= 0.01 && speed <= 5; }

  void Start(double speed);
  void Stop();
  bool IsActive() const { return active_; }

  /// Comes before each block; a new format drops the audio of the old one.
  /// False for a rate that the accelerator does not serve, and when memory runs out.
  bool Prepare(PcmFormat format);
  bool WantsPiece() const;
  /// Room for the next piece of the source: fill it, then call StretchPiece().
  std::span<int16_t> piece() { return std::span(work_).first(piece_samples_); }
  void StretchPiece();
  /// False while less than a block is ready.
  bool TakeBlock(int16_t* block);

 private:
  bool Restart(PcmFormat format);
  void ApplySpeed(double speed);

  std::atomic<double> speed_ = 0;
  std::atomic<bool> active_ = false;

  // The playout thread's.
  std::unique_ptr<IAudioAccelerate> accelerator_;
  PcmFormat format_;
  double applied_speed_ = 0;
  int piece_samples_ = 0;
  std::vector<int16_t> work_;
  std::optional<CByteRingBuffer> ready_;
};

}  // namespace varadid
