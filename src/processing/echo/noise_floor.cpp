#include "processing/echo/noise_floor.h"

namespace vozerididozirar::echo_canceller {
namespace {

/// The near power needs this long to rise from zero; a minimum taken earlier would be too low.
constexpr int kSettlingBlocks = 50;
constexpr float kCreep = 1.0002F;

}  // namespace

void NoiseFloor::Update(const Spectrum& near_end) {
  for (int bin = 0; bin < kBins; ++bin) near_power_[bin] = 0.9F * near_power_[bin] + 0.1F * near_end.power(bin);

  if (blocks_ > kSettlingBlocks) {
    for (int bin = 0; bin < kBins; ++bin) {
      const float power = near_power_[bin];
      float& minimum = minimum_[bin];
      minimum = (power < minimum ? power + 0.1F * (minimum - power) : minimum) * kCreep;
    }
  }

  fading_in_ = blocks_ < fade_in_blocks_;
  if (!fading_in_) return;
  ++blocks_;
  for (int bin = 0; bin < kBins; ++bin) {
    float& initial = initial_minimum_[bin];
    initial = minimum_[bin] > initial ? 0.999F * initial + 0.001F * minimum_[bin] : minimum_[bin];
  }
}

}  // namespace vozerididozirar::echo_canceller
