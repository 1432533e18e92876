#pragma once

#include <cstddef>
#include <vector>

#include "signal/element_ring.h"

namespace vozerididozirar {

/// A ring of deinterleaved float audio whose channels move together. Asking for more than it can do is fatal.
class AudioRingBuffer {
 public:
  AudioRingBuffer(size_t channels, size_t max_frames);

  void WriteFrames(const float* const* source, size_t channels, size_t frames);
  void ReadFrames(float* const* destination, size_t channels, size_t frames);

  /// Skips frames, or for a negative count makes old ones readable again.
  void MoveReadPosition(int frames);

  size_t ReadableFrames() const;
  size_t WritableFrames() const;

 private:
  std::vector<ScopedElementRing> rings_;
};

}  // namespace vozerididozirar
