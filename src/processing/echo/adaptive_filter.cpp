/*
 * Predicts the echo from the far-end history, subtracts it and corrects the filter by what
 * remains. Each block must pass once and in order, since the history, power and filter carry over.
 */
#include "processing/echo/adaptive_filter.h"

#include "processing/echo/fft128.h"

namespace vozerididozirar::echo_canceller {

Spectrum AdaptiveFilter::Cancel(const Spectrum& far_end, const float* near_block, Adaptation adaptation,
                                float* error_block) {
  far_history_.Push(far_end);
  for (int bin = 0; bin < kBins; ++bin) {
    // Multiplying by kPartitions scales one block's power to an estimate for the whole filter
    // length.
    far_power_[bin] = 0.9F * far_power_[bin] + 0.1F * kPartitions * far_end.power(bin);
  }

  // Only the second half of the circular convolution is a true one.
  const TimeBuffer echo = InverseTransform(kernels_.EchoCanceller_ApplyFilter(far_history_, filter_));
  TimeBuffer padded_error{};
  for (int k = 0; k < kBlockLength; ++k) {
    error_block[k] = padded_error[kBlockLength + k] = near_block[k] - echo[kBlockLength + k];
  }
  const Spectrum error = Transform(padded_error);

  // Normalising changes its argument, so a copy keeps `error` intact for the caller.
  Spectrum step = error;
  kernels_.EchoCanceller_NormalizeError(far_power_, adaptation, step);
  kernels_.EchoCanceller_AdaptFilter(far_history_, step, filter_);
  return error;
}

}  // namespace vozerididozirar::echo_canceller
