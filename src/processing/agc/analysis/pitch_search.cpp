#include "processing/agc/analysis/pitch_search.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "processing/agc/analysis/pitch_filter.h"
#include "processing/agc/analysis/pitch_tables.h"

namespace vozerididozirar {
namespace {

// The search runs at 4 kHz. Candidate i is the lag kShortestLag + i.
constexpr int kHistory = PitchSearchState::kHistorySamples;
constexpr int kHalfSamples = kSpeechBandSamples / 4;
constexpr int kShortestLag = 8;
constexpr int kCandidates = kHistory - kShortestLag + 1;
constexpr int kMaxDistance = 11;  // Between the candidates of the two halves.

using Signal = std::array<double, kHistory + 2 * kHalfSamples>;
using Correlation = std::array<double, kCandidates>;

Signal DecimateAndSmooth(const SpeechBand& weighted, PitchSearchState& state) {
  Signal signal;
  std::ranges::copy(state.history, signal.begin());
  SpeechAnalysis_Decimate(weighted, &signal[kHistory], &state.decimator);
  for (size_t k = kHistory; k < signal.size(); ++k) signal[k] += 0.75 * signal[k - 1] - 0.25 * signal[k - 2];
  std::copy(signal.end() - kHistory, signal.end(), state.history.begin());
  return signal;
}

/// Of the half block that follows the history in `x`, with its past.
Correlation NormalisedCorrelation(const double* x) {
  constexpr double kEnergyFloor = 1e-13;
  Correlation correlation;
  double energy = std::inner_product(x, x + kHalfSamples, x, 0.0);
  for (int k = 0; k < kCandidates; ++k) {
    const double product = std::inner_product(x + k, x + k + kHalfSamples, x + kHistory, 0.0);
    // Where sound turns to silence, rounding can leave the running energy below zero.
    correlation[kCandidates - 1 - k] = product / std::sqrt(std::max(energy, 0.0) + kEnergyFloor);
    energy += x[k + kHalfSamples] * x[k + kHalfSamples] - x[k] * x[k];
  }
  return correlation;
}

/// Favours the previous lag, and tapers both ends of the range.
Correlation CandidateWeights(double previous_lag, double previous_gain) {
  constexpr double kTaper[] = {0.2, 0.5, 0.98};
  const double bias = std::min(0.8, 4 * previous_gain * previous_gain);
  Correlation weights;
  for (int k = 0; k < kCandidates; ++k) {
    const double distance = std::log((k + kShortestLag) / (previous_lag / 2));
    weights[k] = 1 + bias * std::exp(-5 * distance * distance);
  }
  for (size_t k = 0; k < std::size(kTaper); ++k) {
    weights[k] *= kTaper[k];
    weights[kCandidates - 1 - k] *= kTaper[k];
  }
  return weights;
}

/// A candidate for each half, possibly fractional, and how well the two fit.
struct Peak {
  double first;
  double second;
  double value;
};

/// The merit of every pair of candidates.
class Surface {
 public:
  Surface(const Correlation& first, const Correlation& second) {
    ForEachPair([&](int i, int j) {
      const int distance = std::abs(i - j);
      const double shorter = std::min(i, j) + 12;
      const double ratio = shorter / (shorter + distance);
      const double taper = distance == kMaxDistance ? 0.2 : distance == kMaxDistance - 1 ? 0.9 : 1;
      const double value = taper * ratio * (2 - ratio) * (first[i] + second[j]);
      rows_[kMaxDistance + i - j][i] = value;
      if (value > highest_.value) highest_ = {static_cast<double>(i), static_cast<double>(j), value};
    });
  }

  const Peak& highest() const { return highest_; }

  /// Among the high peaks, shorter lags are preferred: every multiple of a period correlates as well as it does.
  std::optional<Peak> BestPeak() const {
    constexpr int kMaxPeaks = 10;
    constexpr double kLeastShare = 0.6;
    std::optional<Peak> best;
    int found = 0;
    ForEachPair([&](int i, int j) {
      const double value = At(i, j);
      if (found == kMaxPeaks || value <= kLeastShare * highest_.value) return;
      if (value <= std::max({At(i - 1, j), At(i + 1, j), At(i, j - 1), At(i, j + 1)})) return;
      ++found;
      Peak peak = Refine(i, j);
      peak.value *= std::pow(0.85, std::log(peak.first + peak.second + 2 * kShortestLag));
      if (!best || peak.value > best->value) best = peak;
    });
    return best;
  }

 private:
  struct Vertex {
    double offset;
    double rise;
  };

  /// Row by row; a row holds the pairs with one difference.
  template <typename Function>
  static void ForEachPair(Function visit) {
    for (int difference = -kMaxDistance; difference <= kMaxDistance; ++difference) {
      const int end = kCandidates + std::min(difference, 0);
      for (int i = std::max(difference, 0); i < end; ++i) visit(i, i - difference);
    }
  }

  double At(int i, int j) const {
    return i >= 0 && i < kCandidates && std::abs(i - j) <= kMaxDistance ? rows_[kMaxDistance + i - j][i] : 0;
  }

  /// The top of the parabola through a point and the values half a step to either side of it.
  Vertex FitParabola(int i, int j, int step_i, int step_j) const {
    constexpr int kTaps = kHalfSampleFilter.size();
    double before = 0;
    double after = 0;
    for (int tap = 0; tap < kTaps; ++tap) {
      const int steps = tap - kTaps / 2;
      before += kHalfSampleFilter[tap] * At(i + steps * step_i, j + steps * step_j);
      after += kHalfSampleFilter[tap] * At(i + (steps + 1) * step_i, j + (steps + 1) * step_j);
    }
    const double slope = after - before;
    const double curvature = 4 * (before + after - 2 * At(i, j));
    if (curvature >= 0) return {0, 0};
    const double offset = std::clamp(-slope / curvature, -0.5, 0.5);
    return {offset, offset * (slope + curvature * offset / 2)};
  }

  /// The surface is nearly a sum of one function of each candidate, so its paraboloid needs no mixed term.
  Peak Refine(int i, int j) const {
    const Vertex first = FitParabola(i, j, 1, 0);
    const Vertex second = FitParabola(i, j, 0, 1);
    return {i + first.offset, j + second.offset, At(i, j) + first.rise + second.rise};
  }

  std::array<Correlation, 2 * kMaxDistance + 1> rows_{};
  Peak highest_{};
};

}  // namespace

PerSubFrame SpeechAnalysis_InitialPitch(const SpeechBand& weighted, double previous_lag, double previous_gain,
                                        PitchSearchState* state) {
  const Signal signal = DecimateAndSmooth(weighted, *state);
  Correlation first = NormalisedCorrelation(signal.data());
  Correlation second = NormalisedCorrelation(&signal[kHalfSamples]);
  const Correlation weights = CandidateWeights(previous_lag, previous_gain);
  for (int k = 0; k < kCandidates; ++k) {
    first[k] *= weights[k];
    second[k] *= weights[k];
  }

  // Without a peak there is no pitch to speak of, and the highest point is not even scaled to the band's rate.
  const Surface surface(first, second);
  const std::optional<Peak> peak = surface.BestPeak();
  const Peak chosen = peak.value_or(surface.highest());
  const auto to_lag = [scale = peak ? 2 : 1](double candidate) {
    return std::clamp(scale * (candidate + kShortestLag), kMinPitchLag, kMaxPitchLag);
  };
  return {to_lag(chosen.first), to_lag(chosen.first), to_lag(chosen.second), to_lag(chosen.second)};
}

}  // namespace vozerididozirar
