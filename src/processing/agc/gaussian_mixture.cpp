/*
 * Sums the mixture's Gaussians at one point, walking the means and inverse covariances once, front
 * to back, in step with the log weights.
 */
#include "processing/agc/gaussian_mixture.h"

#include <array>
#include <cmath>

namespace vozerididozirar {

double GaussianMixture::Likelihood(const double* x) const {
  if (dimension > kMaxDimension) return -1;
  // Both iterators run on from one Gaussian to the next: with dimension 3, each uses up 3 means
  // and 9 matrix entries.
  auto mean = means.begin();
  auto inverse_covariance = inverse_covariances.begin();
  double likelihood = 0;
  for (const double log_weight : log_weights) {
    std::array<double, kMaxDimension> deviation;
    for (int i = 0; i < dimension; ++i) deviation[i] = x[i] - *mean++;
    double distance = 0;
    for (int i = 0; i < dimension; ++i) {
      for (int j = 0; j < dimension; ++j) distance += deviation[i] * *inverse_covariance++ * deviation[j];
    }
    likelihood += std::exp(log_weight - 0.5 * distance);
  }
  return likelihood;
}

}  // namespace vozerididozirar
