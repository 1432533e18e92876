#pragma once

#include <cstdint>
#include <memory>

#include "signal/channel_buffer.h"
#include "signal/resampler/push_sinc_resampler.h"

namespace vozerididozirar {

/// Resamples interleaved mono or stereo audio in blocks of rate / 100 frames. `T` is int16_t or float.
template <typename T>
class PushResampler {
 public:
  /// Keeps the filter history when the format is the current one. Returns 0, or -1 with nothing changed for other
  /// channel counts, a rate under 100 Hz, or a change of rate from under 1600 Hz.
  int InitializeIfNeeded(int source_rate_hz, int destination_rate_hz, int channels);

  /// Lengths count the samples of all channels, and `source_length` must be rate * channels / 100.
  /// Returns the samples written, or -1.
  int Resample(const T* source, int source_length, T* destination, int destination_capacity);

 private:
  int ResampleStereo(const T* source, T* destination);

  std::unique_ptr<PushSincResampler> resamplers_[2];  // One for each channel; none at equal rates.
  int source_rate_hz_ = 0;
  int destination_rate_hz_ = 0;
  int channels_ = 0;
  // For stereo.
  SampleChannelBuffer<T> planar_source_{0, 0};
  SampleChannelBuffer<T> planar_destination_{0, 0};
};

extern template class PushResampler<int16_t>;
extern template class PushResampler<float>;

}  // namespace vozerididozirar
