#pragma once

#include <cstdint>
#include <span>

#include "core/streams/pcm_format.h"

namespace varadid {

/// A linear rise from silence. Its length is counted in bytes of the source, but used up by those of the mix.
class FadeIn {
 public:
  /// No fade.
  FadeIn() = default;
  FadeIn(PcmFormat source, int length_ms);

  /// Keeps the time that remains when the source changes its format.
  void Rescale(PcmFormat from, PcmFormat to);
  void Apply(std::span<int16_t> block, int channels);

  uint32_t remaining_bytes() const { return remaining_bytes_; }

 private:
  double gain_ = 0;
  uint32_t remaining_bytes_ = 0;
};

}  // namespace varadid
