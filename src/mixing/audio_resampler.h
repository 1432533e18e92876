#pragma once

#include <cstdint>

#include "signal/resampler/push_resampler.h"

namespace varadid {

/// Resamples one stream of interleaved 16-bit PCM, mono or stereo, 10 ms at a time.
class AudioResampler {
 public:
  /// Returns the samples per channel written, or -1. `output_capacity` counts the samples of all channels.
  /// A change of format starts the filter afresh.
  int Resample(const int16_t* input, int input_rate_hz, int output_rate_hz, int channels, int output_capacity,
               int16_t* output);

 private:
  vozerididozirar::PushResampler<int16_t> resampler_;
};

}  // namespace varadid
