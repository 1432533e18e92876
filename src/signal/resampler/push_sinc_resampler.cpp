/*
 * Turns a resampler that pulls its input into one that is pushed whole blocks. A public call parks
 * the caller's pointer in a member and enters Run, which asks the resampler for one block of
 * output; the resampler calls back into ProvideInput, which reads through that pointer. The
 * pointers are therefore set only while a call is running.
 */
#include "signal/resampler/push_sinc_resampler.h"

#include <algorithm>

#include "signal/sample_conversion.h"
#include "system/checks.h"

namespace vozerididozirar {

PushSincResampler::PushSincResampler(int source_frames, int destination_frames)
    : resampler_(static_cast<double>(source_frames) / destination_frames, source_frames, this),
      destination_frames_(destination_frames) {}

int PushSincResampler::ResampleFloat(const float* source, int source_length, float* destination,
                                     int destination_capacity) {
  float_source_ = source;
  Run(source_length, destination, destination_capacity);
  // ProvideInput tests this pointer first, so a stale one would be read in place of the next int16
  // block.
  float_source_ = nullptr;
  return destination_frames_;
}

int PushSincResampler::ResampleInt16(const int16_t* source, int source_length, int16_t* destination,
                                     int destination_capacity) {
  float_output_.resize(destination_frames_);
  int16_source_ = source;
  // The capacity passed on is that of the int16 destination, so Run checks it before the
  // conversion below writes there.
  Run(source_length, float_output_.data(), destination_capacity);
  int16_source_ = nullptr;
  ScaledFloatToInt16(float_output_.data(), float_output_.size(), destination);
  return destination_frames_;
}

void PushSincResampler::Run(int source_length, float* destination, int destination_capacity) {
  RAVO_CHECK_EQ(source_length, resampler_.request_frames());
  RAVO_CHECK_GE(destination_capacity, destination_frames_);
  source_available_ = source_length;
  // The resampler's first request yields less than a block. Spending it on silence makes every later call take exactly
  // one request, at the cost of half a kernel of delay instead of a whole block.
  if (first_pass_) resampler_.Resample(resampler_.ChunkSize(), destination);
  resampler_.Resample(destination_frames_, destination);
}

void PushSincResampler::ProvideInput(int frames, float* destination) {
  RAVO_CHECK_EQ(source_available_, frames);
  if (first_pass_) {
    std::fill_n(destination, frames, 0.0f);
    first_pass_ = false;
    return;
  }
  if (float_source_ != nullptr) {
    std::copy_n(float_source_, frames, destination);
  } else {
    std::copy_n(int16_source_, frames, destination);
  }
  // This leaves 0, so a second request within the same Run fails the check above instead of
  // reading the block twice.
  source_available_ -= frames;
}

}  // namespace vozerididozirar
