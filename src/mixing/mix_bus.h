#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varadid {

/// The arithmetic of both mixers: sums blocks of interleaved 16-bit PCM in 32 bits, and brings the sum back to 16 with
/// a gain per channel that moves one step per block toward what would avoid clipping.
/// Blocks are passed as bytes and need no alignment.
class MixBus {
 public:
  MixBus(int samples_per_channel, int channels);

  /// A mix is one Begin(), an Add() for each input, and one Finish().
  void Begin();
  void Add(const void* block);
  void Finish(void* mixed);

 private:
  void AdaptGain(size_t channel);
  void ApplyGain(size_t channel);

  const size_t samples_per_channel_;
  const size_t channels_;
  std::vector<int32_t> sums_;
  std::vector<double> gains_;  // As applied to the last block.
};

}  // namespace varadid
