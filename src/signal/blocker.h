#pragma once

#include <vector>

#include "signal/audio_ring_buffer.h"
#include "signal/channel_buffer.h"

namespace vozerididozirar {

/// What a Blocker does to each block.
class BlockProcessor {
 public:
  virtual ~BlockProcessor() = default;
  virtual void TransformBlock(const float* const* input, int frames, int num_input_channels, int num_output_channels,
                              float* const* output) = 0;
};

/// Cuts a stream that comes in chunks into overlapping blocks of another size, has them processed, and adds them up
/// into chunks again, block_size - gcd(chunk_size, shift) frames late.
///
/// The window is applied before and after the processor, so its square should add up to 1 at the given shift.
class Blocker {
 public:
  /// Copies the `block_size` values of `window`. `processor` must outlive the blocker. There may be no more output
  /// channels than input channels.
  Blocker(int chunk_size, int block_size, int num_input_channels, int num_output_channels, const float* window,
          int shift, BlockProcessor* processor);

  /// Sizes other than the constructor's are fatal.
  void RunChunk(const float* const* input, int chunk_size, int num_input_channels, int num_output_channels,
                float* const* output);

 private:
  void RunBlock(int start);
  void ApplyWindow(SampleChannelBuffer<float>& block) const;
  void TakeChunk(float* const* output);

  const int chunk_size_;
  const int block_size_;
  const int num_input_channels_;
  const int num_output_channels_;
  const int initial_delay_;
  int frame_offset_ = 0;  // Where the first block starts in the next chunk.

  AudioRingBuffer input_buffer_;
  SampleChannelBuffer<float> output_buffer_;  // A chunk, and the tails of the blocks that reach beyond it.
  SampleChannelBuffer<float> input_block_;
  SampleChannelBuffer<float> output_block_;

  const std::vector<float> window_;
  const int shift_;
  BlockProcessor* const processor_;
};

}  // namespace vozerididozirar
