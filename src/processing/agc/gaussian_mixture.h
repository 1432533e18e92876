#pragma once

#include <span>

namespace vozerididozirar {

/// A view of a model's tables, which hold mixture after mixture.
struct GaussianMixture {
  static constexpr int kMaxDimension = 10;

  /// The density at `x`, which has `dimension` values; -1 when those are more than kMaxDimension.
  double Likelihood(const double* x) const;

  std::span<const double> log_weights;  ///< Each includes its Gaussian's normalisation.
  std::span<const double> means;
  std::span<const double> inverse_covariances;  ///< Row after row.
  int dimension;
};

/// Over the log pitch gain, the spectral peak in Hz and the pitch in Hz. Fitted by tools/voice_models.
extern const GaussianMixture kVoiceMixture;
extern const GaussianMixture kNoiseMixture;

}  // namespace vozerididozirar
