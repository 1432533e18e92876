/*
 * Provides the linear prediction tools, and a filter that uses them to flatten a band's spectrum.
 * Correlation feeds the Levinson recursion, whose predictor ExpandBandwidth can soften.
 * SpeechAnalysis_WeightingFilter does this afresh for each sub-frame, over a skewed window that
 * reaches back into the previous block, and its state must have been initialised because it holds
 * that window.
 */
#include "processing/agc/analysis/linear_prediction.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vozerididozirar {
namespace {

constexpr int kOrder = WeightingFilterState::kOrder;
using Predictor = std::array<double, kOrder + 1>;

Predictor FitPredictor(const double* samples, const SpeechBand& window) {
  SpeechBand windowed;
  for (size_t i = 0; i < window.size(); ++i) windowed[i] = samples[i] * window[i];
  Predictor correlation;
  SpeechAnalysis_AutoCorrelation(correlation.data(), windowed.data(), kSpeechBandSamples, kOrder);
  // In silence this leaves 1 in correlation[0], above Levinson's threshold, and the predictor
  // comes out as 1 followed by zeros.
  correlation[0] = 1.01 * correlation[0] + 1;  // A floor of white noise keeps the filter mild.
  Predictor predictor;
  std::array<double, kOrder> reflections;
  SpeechAnalysis_Levinson(predictor.data(), reflections.data(), correlation.data(), kOrder);
  return predictor;
}

/// The filter's taps from `first_tap` on, over the samples that end at `newest`.
double Convolve(const Predictor& filter, const double* newest, int first_tap = 0) {
  double sum = 0;
  // Reads backwards from `newest`, so kOrder samples must exist before it.
  for (int k = first_tap; k <= kOrder; ++k) sum += filter[k] * newest[-k];
  return sum;
}

}  // namespace

void SpeechAnalysis_AutoCorrelation(double* r, const double* x, int length, int order) {
  // Lags as long as the signal or longer get 0, as x + lag would lie past its end.
  for (int lag = 0; lag <= order; ++lag) r[lag] = lag < length ? std::inner_product(x + lag, x + length, x, 0.0) : 0;
}

double SpeechAnalysis_Levinson(double* a, double* k, const double* r, int order) {
  constexpr double kSilence = 1e-10;
  a[0] = 1;
  std::fill_n(a + 1, order, 0);
  std::fill_n(k, order, 0);
  if (r[0] < kSilence) return 0;

  double error = r[0];
  // Stops once rounding has used up the error, which is the next divisor; the later coefficients
  // then stay 0.
  for (int m = 1; m <= order && error > 0; ++m) {
    double residual = 0;
    for (int i = 0; i < m; ++i) residual += a[i] * r[m - i];
    // With r = {1, 0.5} the first residual is 0.5, the reflection -0.5, the error 1 - 0.25 = 0.75
    // and the filter {1, -0.5}.
    const double reflection = k[m - 1] = -residual / error;
    error += reflection * residual;
    for (int low = 0, high = m; low <= high; ++low, --high) {
      // The pair is updated in place from both ends, so the new low value waits until a[high] has
      // used the old one.
      const double new_low = a[low] + reflection * a[high];
      a[high] += reflection * a[low];
      a[low] = new_low;
    }
  }
  return error;
}

void ExpandBandwidth(std::span<double> filter, double factor) {
  double power = 1;
  for (double& coefficient : filter) {
    coefficient *= power;
    power *= factor;
  }
}

void MakeSkewedWindow(std::span<double> window) {
  constexpr double kHalfTurn = 3.14159265;  // NOLINT(modernize-use-std-numbers): the window is defined with 8 decimals.
  for (size_t k = 0; k < window.size(); ++k) {
    const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(window.size());
    // The sine peaks where 0.3 t + 0.7 t^2 reaches one half, at t = 0.66: near sample 157 of 240.
    const double sine = std::sin(kHalfTurn * (0.3 * t + 0.7 * t * t));
    window[k] = sine * sine;
  }
}

void SpeechAnalysis_InitWeighting(WeightingFilterState* state) {
  *state = {};
  MakeSkewedWindow(state->window);
}

void SpeechAnalysis_WeightingFilter(const SpeechBand& input, double* weighted, double* whitened,
                                    WeightingFilterState* state) {
  constexpr double kBandwidthFactor = 0.9;
  std::array<double, 2 * kSpeechBandSamples> signal;
  std::ranges::copy(input, std::ranges::copy(state->history, signal.begin()).out);
  state->history = input;
  std::array<double, kOrder + kSpeechBandSamples> output;
  std::ranges::copy(state->last_weighted, output.begin());

  for (int start = 0; start < kSpeechBandSamples; start += kPitchSubFrameSamples) {
    const int end = start + kPitchSubFrameSamples;
    // The window ends with the sub-frame's newest sample. For the first one it covers signal[60]
    // to signal[299]: 180 samples of history and 60 of input.
    const Predictor sharp = FitPredictor(&signal[end], state->window);
    Predictor wide = sharp;
    ExpandBandwidth(wide, kBandwidthFactor);
    for (int n = start; n < end; ++n) {
      const double* newest = &signal[kSpeechBandSamples + n];
      // This is the sharp filter divided by the wide one. Tap 0 of the feedback is left out
      // because it would read the output that is being computed.
      weighted[n] = output[kOrder + n] = Convolve(sharp, newest) - Convolve(wide, &output[kOrder + n], 1);
      whitened[n] = Convolve(wide, newest);
    }
  }
  std::copy(output.end() - kOrder, output.end(), state->last_weighted.begin());
}

}  // namespace vozerididozirar
