#include "signal/blocker.h"

#include <algorithm>
#include <numeric>

#include "system/checks.h"

namespace vozerididozirar {

Blocker::Blocker(int chunk_size, int block_size, int num_input_channels, int num_output_channels, const float* window,
                 int shift, BlockProcessor* processor)
    : chunk_size_(chunk_size),
      block_size_(block_size),
      num_input_channels_(num_input_channels),
      num_output_channels_(num_output_channels),
      initial_delay_(block_size - std::gcd(chunk_size, shift)),
      input_buffer_(num_input_channels, chunk_size + initial_delay_),
      output_buffer_(chunk_size + initial_delay_, num_output_channels),
      input_block_(block_size, num_input_channels),
      output_block_(block_size, num_output_channels),
      window_(window, window + block_size),
      shift_(shift),
      processor_(processor) {
  RAVO_CHECK_LE(num_output_channels_, num_input_channels_);
  // A new ring holds zeros, so the first block starts with silence.
  input_buffer_.MoveReadPosition(-initial_delay_);
}

void Blocker::RunChunk(const float* const* input, int chunk_size, int num_input_channels, int num_output_channels,
                       float* const* output) {
  RAVO_CHECK_EQ(chunk_size, chunk_size_);
  RAVO_CHECK_EQ(num_input_channels, num_input_channels_);
  RAVO_CHECK_EQ(num_output_channels, num_output_channels_);

  input_buffer_.WriteFrames(input, num_input_channels_, chunk_size_);
  int start = frame_offset_;
  for (; start < chunk_size_; start += shift_) RunBlock(start);
  frame_offset_ = start - chunk_size_;
  TakeChunk(output);
}

void Blocker::RunBlock(int start) {
  input_buffer_.ReadFrames(input_block_.channels(), num_input_channels_, block_size_);
  input_buffer_.MoveReadPosition(shift_ - block_size_);

  ApplyWindow(input_block_);
  processor_->TransformBlock(input_block_.channels(), block_size_, num_input_channels_, num_output_channels_,
                             output_block_.channels());
  ApplyWindow(output_block_);

  for (int channel = 0; channel < num_output_channels_; ++channel) {
    const float* block = output_block_.channels()[channel];
    float* sum = output_buffer_.channels()[channel] + start;
    for (int i = 0; i < block_size_; ++i) sum[i] += block[i];
  }
}

void Blocker::ApplyWindow(SampleChannelBuffer<float>& block) const {
  for (int channel = 0; channel < block.num_channels(); ++channel) {
    float* samples = block.channels()[channel];
    for (int i = 0; i < block_size_; ++i) samples[i] *= window_[i];
  }
}

void Blocker::TakeChunk(float* const* output) {
  for (int channel = 0; channel < num_output_channels_; ++channel) {
    float* sum = output_buffer_.channels()[channel];
    std::copy_n(sum, chunk_size_, output[channel]);
    std::copy_n(sum + chunk_size_, initial_delay_, sum);
    std::fill_n(sum + initial_delay_, chunk_size_, 0.0f);
  }
}

}  // namespace vozerididozirar
