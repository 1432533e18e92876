#pragma once

#include <cstdint>
#include <optional>

#include "signal/audio_frame.h"
#include "system/byte_ring_buffer.h"

namespace varadid {

/// Regroups pushed PCM of any length and layout into 10 ms blocks of 16-bit stereo. For one thread at a time.
class PushedAudioBuffer {
 public:
  /// Mono is doubled, and of more channels the first two are kept. `data` need not be aligned.
  /// What does not fit is logged and dropped whole.
  void Write(const void* data, uint32_t bytes, uint32_t channels, bool is_float);

  /// Fills a stereo frame to its format. False, taking nothing, while less than that is held.
  bool Read(vozerididozirar::AudioFrame& frame);

 private:
  std::optional<CByteRingBuffer> ring_;  // Made by the first push: most clients never push.
};

}  // namespace varadid
