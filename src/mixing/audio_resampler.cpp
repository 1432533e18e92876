#include "mixing/audio_resampler.h"

#include <cstring>

#include "signal/fixed_point.h"
#include "system/log.h"

namespace varadid {

int AudioResampler::Resample(const int16_t* input, int input_rate_hz, int output_rate_hz, int channels,
                             int output_capacity, int16_t* output) {
  const int input_length = vozerididozirar::Saturate32(int64_t{input_rate_hz} * channels / 100);
  if (input_rate_hz == output_rate_hz) {
    if (input_rate_hz <= 0 || channels <= 0 || output_capacity < input_length) return -1;
    // Whole frames only: at 22050 Hz in stereo the length is 441, but the block ends after 440.
    const int frames = input_length / channels;
    std::memmove(output, input, sizeof(int16_t) * frames * channels);
    return frames;
  }

  if (resampler_.InitializeIfNeeded(input_rate_hz, output_rate_hz, channels) != 0) {
    RAVO_LOG(Error) << "InitializeIfNeeded failed: in_freq_hz=" << input_rate_hz << ", out_freq_hz=" << output_rate_hz
                    << ", num_audio_channels=" << channels;
    return -1;
  }
  const int samples = resampler_.Resample(input, input_length, output, output_capacity);
  if (samples < 0) {
    RAVO_LOG(Error) << "Resample failed: in_audio=" << input << ", in_length=" << input_length
                    << ", out_audio=" << output << ", out_capacity_samples=" << output_capacity;
    return -1;
  }
  return samples / channels;
}

}  // namespace varadid
