/*
 * Rates how much a frame's spectrum differs from the frames before it. Both entry points fill the
 * same magnitudes and phases through the vocoder, then evaluate() whitens the magnitudes if
 * configured and sums Novelty() over the bins. The result depends on the history kept for each
 * bin, so frames must arrive in order of time.
 */
#include "effects/beat/detection_function.h"

#include <algorithm>
#include <cmath>

namespace varadid {
namespace {

OnsetConfig WithDefaults(OnsetConfig config) {
  if (config.relax_coefficient < 0) config.relax_coefficient = 0.9997;
  if (config.whitening_floor < 0) config.whitening_floor = 0.01;
  return config;
}

double Square(double x) { return x * x; }

}  // namespace

DetectionFunction::DetectionFunction(const OnsetConfig& config)
    : config_(WithDefaults(config)),
      window_(kHanningWindow, config.frame_length),
      vocoder_(config.frame_length, config.step_size),
      windowed_(config.frame_length),
      magnitudes_(config.frame_length / 2 + 1),
      phases_(magnitudes_.size()),
      unwrapped_(magnitudes_.size()),
      history_(magnitudes_.size()) {}

double DetectionFunction::fromSamples(const double* samples) {
  for (size_t i = 0; i < windowed_.size(); ++i) windowed_[i] = window_[i] * samples[i];
  vocoder_.analyseSamples(windowed_.data(), magnitudes_.data(), phases_.data(), unwrapped_.data());
  return evaluate();
}

double DetectionFunction::fromSpectrum(const double* reals, const double* imaginaries) {
  vocoder_.analyseSpectrum(reals, imaginaries, magnitudes_.data(), phases_.data(), unwrapped_.data());
  return evaluate();
}

// Measures each bin against its own recent peak, so that quiet regions of the spectrum count as much as loud ones.
void DetectionFunction::whitenBins() {
  for (size_t bin = 0; bin < magnitudes_.size(); ++bin) {
    double& magnitude = magnitudes_[bin];
    double& peak = history_[bin].peak;
    // A louder bin sets the peak at once, while a quieter one lets it sink slowly: peak 2 and
    // magnitude 1 with 0.9997 give 1.9997.
    peak = magnitude < peak ? magnitude + (peak - magnitude) * config_.relax_coefficient : magnitude;
    // Keeps faint noise from being scaled up to 1: with a floor of 0.01, a magnitude of 0.001
    // becomes 0.1.
    peak = std::max(peak, config_.whitening_floor);
    if (peak > 0) magnitude /= peak;
  }
}

double DetectionFunction::evaluate() {
  if (config_.whitening) whitenBins();
  double sum = 0;
  for (size_t bin = 0; bin < magnitudes_.size(); ++bin) {
    sum += Novelty(bin);
    // Novelty() must have read the history before this frame replaces it, and the older phase must
    // be saved before the last one is overwritten.
    BinHistory& history = history_[bin];
    history.magnitude = magnitudes_[bin];
    history.older_phase = history.phase;
    history.phase = phases_[bin];
  }
  return sum;
}

double DetectionFunction::Novelty(size_t bin) const {
  const double now = magnitudes_[bin];
  const double before = history_[bin].magnitude;
  // A steady tone's phase advances by the same angle with every frame.
  const double deviation = bt_PrincipalArgument(phases_[bin] - 2 * history_[bin].phase + history_[bin].older_phase);
  switch (config_.type) {
    case kHighFrequencyContent:
      return static_cast<double>(bin + 1) * now;
    case kSpectralDifference:
      // A fall counts as much as a rise: 3 to 5 and 5 to 3 both give 4.
      return std::sqrt(std::abs(Square(now) - Square(before)));
    case kPhaseDeviation:
      return std::abs(deviation);
    case kComplexSpectralDifference:
      // The distance between the bin and its prediction, which has the previous magnitude and no
      // phase deviation.
      return std::sqrt(Square(before - now * std::cos(deviation)) + Square(now * std::sin(deviation)));
    case kBroadbandEnergyRise:
      // Adds up to a count of rising bins. The first test avoids a division by zero after silence.
      return Square(before) > 0 && 10 * std::log10(Square(now) / Square(before)) > config_.rise_db ? 1 : 0;
  }
  return 0;
}

}  // namespace varadid
