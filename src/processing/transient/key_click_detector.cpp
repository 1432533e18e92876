#include "processing/transient/key_click_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>

#include "processing/audio_format.h"

namespace vozerididozirar {
namespace {

constexpr int kLeaves = WaveletPacketTree::kLeaves;
constexpr int kMomentWindowMs = 30;

/// Rises smoothly from 0 to 1.
float ScoreToLikelihood(float score) {
  constexpr float kCertainScore = 16;
  constexpr float kPi = std::numbers::pi_v<float>;
  if (score >= kCertainScore) return 1;
  const float raised_cosine = (std::cos(score * kPi / kCertainScore + kPi) + 1) / 2;
  return raised_cosine * raised_cosine;
}

}  // namespace

void RunningMoments::Calculate(const float* inputs, int count, float* first, float* second) {
  const auto length = static_cast<double>(window_.size());
  for (int i = 0; i < count; ++i) {
    const double added = inputs[i];
    const double dropped = std::exchange(window_[oldest_], inputs[i]);
    if (++oldest_ == window_.size()) oldest_ = 0;
    sum_ += added - dropped;
    sum_of_squares_ += added * added - dropped * dropped;
    first[i] = static_cast<float>(sum_ / length);
    second[i] = static_cast<float>(std::max(sum_of_squares_, 0.0) / length);
  }
}

KeyClickDetector::KeyClickDetector(int rate_hz)
    : leaf_length_(ChunkFrames(rate_hz) / kLeaves),
      tree_(leaf_length_ * kLeaves),
      leaves_(kLeaves, Leaf{RunningMoments(rate_hz * kMomentWindowMs / 1000 / kLeaves)}),
      first_moments_(leaf_length_),
      second_moments_(leaf_length_) {}

float KeyClickDetector::Detect(const float* samples, int length, const float* reference, int reference_length) {
  if (tree_.Update(samples, length) != 0) return -1;
  float score = ScoreLeaves() / static_cast<float>(leaf_length_) * ReferenceFactor(reference, reference_length);
  if (start_up_chunks_ > 0) {
    --start_up_chunks_;
    score = 0;
  }
  std::shift_left(results_.begin(), results_.end(), 1);
  results_.back() = ScoreToLikelihood(score);
  return std::ranges::max(results_);
}

float KeyClickDetector::ScoreLeaves() {
  float score = 0;
  for (int index = 0; index < kLeaves; ++index) {
    Leaf& leaf = leaves_[index];
    const std::span<const float> values = tree_.NodeAt(WaveletPacketTree::kLevels, index)->data();
    leaf.moments.Calculate(values.data(), leaf_length_, first_moments_.data(), second_moments_.data());
    // Each value is judged by the moments from just before it.
    for (int i = 0; i < leaf_length_; ++i) {
      const float deviation = values[i] - std::exchange(leaf.last_first, first_moments_[i]);
      const float power = std::exchange(leaf.last_second, second_moments_[i]);
      score += deviation * deviation / (power + std::numeric_limits<float>::min());
    }
  }
  return score;
}

float KeyClickDetector::ReferenceFactor(const float* reference, int length) {
  constexpr float kSteepness = 20;
  constexpr float kHalfwayRatio = 0.2f;
  const float energy =
      reference && length > 1 ? std::inner_product(reference + 1, reference + length, reference + 1, 0.0f) : 0;
  reference_in_use_ = energy != 0;
  if (!reference_in_use_) return 1;
  const float factor = 1 / (1 + std::exp(kSteepness * (kHalfwayRatio - energy / reference_energy_)));
  reference_energy_ = 0.99f * reference_energy_ + 0.01f * energy;
  return factor;
}

}  // namespace vozerididozirar
