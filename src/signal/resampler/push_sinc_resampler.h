#pragma once

#include <cstdint>
#include <vector>

#include "signal/resampler/sinc_resampler.h"

namespace vozerididozirar {

/// Resamples one channel in blocks of fixed size: one block in, one block out, about 16 source frames late.
class PushSincResampler final : public SincResamplerCallback {
 public:
  /// `source_frames` is at least SincResampler::kMinRequestFrames.
  PushSincResampler(int source_frames, int destination_frames);

  /// Both return the destination frames. A wrong length or too small a capacity is fatal.
  int ResampleFloat(const float* source, int source_length, float* destination, int destination_capacity);
  int ResampleInt16(const int16_t* source, int source_length, int16_t* destination, int destination_capacity);

 private:
  void Run(int source_length, float* destination, int destination_capacity);
  void ProvideInput(int frames, float* destination) override;

  SincResampler resampler_;
  std::vector<float> float_output_;  // For the int16 form.
  // The block being resampled; at most one is set.
  const int16_t* int16_source_ = nullptr;
  const float* float_source_ = nullptr;
  const int destination_frames_;
  bool first_pass_ = true;
  int source_available_ = 0;
};

}  // namespace vozerididozirar
