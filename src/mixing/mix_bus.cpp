#include "mixing/mix_bus.h"

#include <algorithm>
#include <cstring>

#include "signal/fixed_point.h"

namespace varadid {
namespace {

using namespace vozerididozirar::fixed_point;

constexpr double kGainStep = 1.0 / 32;

/// The gain never rests between 0 and 1: under a steady overload it alternates around the needed one.
double NextGain(double previous, double needed) {
  if (previous > needed) return previous > kGainStep ? previous - kGainStep : needed;
  return previous + kGainStep < 1 ? previous + kGainStep : needed;
}

}  // namespace

MixBus::MixBus(int samples_per_channel, int channels)
    : samples_per_channel_(std::max(samples_per_channel, 0)), channels_(std::max(channels, 0)) {}

void MixBus::Begin() {
  sums_.assign(samples_per_channel_ * channels_, 0);
  if (!sums_.empty()) gains_.resize(channels_, 1.0);
}

void MixBus::Add(const void* block) {
  const auto* bytes = static_cast<const char*>(block);
  for (int32_t& sum : sums_) {
    int16_t sample = 0;
    std::memcpy(&sample, bytes, sizeof(sample));
    bytes += sizeof(sample);
    sum = WrappingAdd32(sum, sample);
  }
}

void MixBus::Finish(void* mixed) {
  for (size_t channel = 0; channel < gains_.size(); ++channel) {
    AdaptGain(channel);
    ApplyGain(channel);
  }
  auto* bytes = static_cast<char*>(mixed);
  for (const int32_t sum : sums_) {
    const int16_t sample = Saturate16(sum);
    std::memcpy(bytes, &sample, sizeof(sample));
    bytes += sizeof(sample);
  }
}

void MixBus::AdaptGain(size_t channel) {
  int32_t highest = kInt16Max;
  int32_t lowest = kInt16Min;
  for (size_t i = channel; i < sums_.size(); i += channels_) {
    highest = std::max(highest, sums_[i]);
    lowest = std::min(lowest, sums_[i]);
  }
  gains_[channel] = NextGain(gains_[channel], std::min(double{kInt16Max} / highest, double{kInt16Min} / lowest));
}

void MixBus::ApplyGain(size_t channel) {
  const double gain = gains_[channel];
  if (gain == 1) return;
  for (size_t i = channel; i < sums_.size(); i += channels_) sums_[i] = static_cast<int32_t>(sums_[i] * gain);
}

}  // namespace varadid
