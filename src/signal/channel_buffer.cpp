#include "signal/channel_buffer.h"

#include <algorithm>

#include "signal/sample_conversion.h"

namespace vozerididozirar {

DualChannelBuffer::DualChannelBuffer(int frames, int channels, int bands)
    : int16_(frames, channels, bands), float_(frames, channels, bands) {}

SampleChannelBuffer<float>* DualChannelBuffer::MutableFloat() {
  RefreshFloat();
  int16_valid_ = false;
  return &float_;
}

SampleChannelBuffer<int16_t>* DualChannelBuffer::MutableInt16() {
  RefreshInt16();
  float_valid_ = false;
  return &int16_;
}

const SampleChannelBuffer<float>* DualChannelBuffer::ConstFloat() const {
  RefreshFloat();
  return &float_;
}

const SampleChannelBuffer<int16_t>* DualChannelBuffer::ConstInt16() const {
  RefreshInt16();
  return &int16_;
}

void DualChannelBuffer::RefreshFloat() const {
  if (float_valid_) return;
  std::copy_n(int16_.data(), int16_.size(), float_.data());
  float_valid_ = true;
}

void DualChannelBuffer::RefreshInt16() const {
  if (int16_valid_) return;
  ScaledFloatToInt16(float_.data(), float_.size(), int16_.data());
  int16_valid_ = true;
}

}  // namespace vozerididozirar
