/*
 * Fits a fixed number of three-dimensional Gaussians to a set of points by expectation
 * maximisation. Every Gaussian starts at a randomly picked point with the covariance of the whole
 * set. Each round then splits the points among the current Gaussians as weighted moments and
 * rebuilds the tables from those moments. The tables are flat and filled only by appending, so one
 * index k must address the same Gaussian in all three.
 */
#include "mixture_fit.h"

#include <cmath>
#include <numbers>
#include <span>

#include "processing/agc/gaussian_mixture.h"

namespace voice_models {
namespace {

constexpr int kMixtures = 12;
constexpr int kIterations = 80;

using Square = std::array<Point, kDimension>;

/// Weighted sums of the points and of their products.
struct Moments {
  void Add(const Point& point, double weight) {
    count += weight;
    for (int i = 0; i < kDimension; ++i) {
      sums[i] += weight * point[i];
      for (int j = 0; j < kDimension; ++j) products[i][j] += weight * point[i] * point[j];
    }
  }

  Point Mean() const { return {sums[0] / count, sums[1] / count, sums[2] / count}; }

  Square Covariance() const {
    // Keeps a Gaussian from collapsing onto the limits of the features' ranges.
    constexpr Point kLeastDeviation = {0.02, 15, 4};
    const Point mean = Mean();
    Square covariance;
    for (int i = 0; i < kDimension; ++i) {
      // Covariance as the mean of products minus the product of means, so no second pass over the
      // points is needed.
      for (int j = 0; j < kDimension; ++j) covariance[i][j] = products[i][j] / count - mean[i] * mean[j];
      // Even when all the weight lies on one point, the variances stay near 0.0004, 225 and 16,
      // which keeps the matrix invertible.
      covariance[i][i] += kLeastDeviation[i] * kLeastDeviation[i];
    }
    return covariance;
  }

  double count = 0;
  Point sums{};
  Square products{};
};

void AppendGaussian(MixtureTables& tables, double weight, const Point& mean, const Square& covariance) {
  // Cyclic indices already carry the cofactor's sign: (0, 1) gives c[1][2] * c[2][0] - c[1][0] *
  // c[2][2].
  const auto cofactor = [&covariance](int i, int j) {
    const Point& upper = covariance[(i + 1) % 3];
    const Point& lower = covariance[(i + 2) % 3];
    return upper[(j + 1) % 3] * lower[(j + 2) % 3] - upper[(j + 2) % 3] * lower[(j + 1) % 3];
  };
  double determinant = 0;
  for (int j = 0; j < kDimension; ++j) determinant += covariance[0][j] * cofactor(0, j);

  // The normalising factor is folded into the logarithm along with the weight.
  tables.log_weights.push_back(std::log(weight / std::sqrt(std::pow(2 * std::numbers::pi, kDimension) * determinant)));
  for (int i = 0; i < kDimension; ++i) {
    tables.means.push_back(mean[i]);
    // The swapped indices transpose the cofactors, as the inverse requires.
    for (int j = 0; j < kDimension; ++j) tables.inverse_covariances.push_back(cofactor(j, i) / determinant);
  }
}

/// Shares each point among the Gaussians, by how likely they make it.
std::array<Moments, kMixtures> Expect(const MixtureTables& tables, const std::vector<Point>& points) {
  std::array<Moments, kMixtures> moments;
  for (const Point& point : points) {
    std::array<double, kMixtures> likelihoods;
    // Keeps the division below defined when every likelihood underflows to zero; such a point then
    // adds nothing to any Gaussian.
    double total = 1e-300;
    for (size_t k = 0; k < kMixtures; ++k) {
      // Views Gaussian k alone: for k = 2, means start at 6 and inverse covariances at 18.
      const vozerididozirar::GaussianMixture one = {
          std::span(tables.log_weights).subspan(k, 1), std::span(tables.means).subspan(k * kDimension),
          std::span(tables.inverse_covariances).subspan(k * kDimension * kDimension), kDimension};
      total += likelihoods[k] = one.Likelihood(point.data());
    }
    for (size_t k = 0; k < kMixtures; ++k) moments[k].Add(point, likelihoods[k] / total);
  }
  return moments;
}

}  // namespace

// `points` must not be empty, as its size is the divisor when picking the starting means.
MixtureTables FitMixture(const std::vector<Point>& points, double mass, test::Random& random) {
  Moments all;
  for (const Point& point : points) all.Add(point, 1);
  MixtureTables tables;
  for (int k = 0; k < kMixtures; ++k) {
    AppendGaussian(tables, mass / kMixtures, points[random.Next() % points.size()], all.Covariance());
  }

  for (int iteration = 0; iteration < kIterations; ++iteration) {
    const auto shares = Expect(tables, points);
    // Cleared only after Expect has read the previous round's tables.
    tables = {};
    for (const Moments& share : shares) {
      // With a mass of 1, a share of 250 out of 1000 points gets weight 0.25.
      AppendGaussian(tables, mass * share.count / all.count, share.Mean(), share.Covariance());
    }
  }
  return tables;
}

}  // namespace voice_models
