/*
 * Finds a lag and a gain for each sub-frame of a band and removes the periodic part with them. The
 * band is high-passed and weighted; the weighted signal goes to the lag search, and the whitened
 * one to FitGains, which refines the gains by Newton steps on a penalised residual energy. Two
 * pitch filters then run with the same lags and gains: one over the whitened signal, to keep the
 * state that the next search and fit start from, and one over the plain input, for the output.
 */
#include "processing/agc/analysis/pitch_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "processing/agc/analysis/pitch_tables.h"

namespace vozerididozirar {
namespace {

constexpr int kGains = kPitchSubFrames;

/// The coefficients have the precision of the input.
template <typename Sample>
void HighPass(const Sample* input, double* output, PitchHighPassState& state, int length) {
  // The zeros have a radius of 0.998, whose square is kB2, and the poles one of 0.94, whose square
  // is 0.8836. kA1 and kA2 are added below, so they carry the opposite sign of the denominator's
  // coefficients.
  constexpr auto kB1 = static_cast<Sample>(-1.9952459171827);
  constexpr auto kB2 = static_cast<Sample>(0.996004);
  constexpr auto kA1 = static_cast<Sample>(1.86864659625574);
  constexpr auto kA2 = static_cast<Sample>(-0.8836);
  for (int n = 0; n < length; ++n) {
    // The input is read before the output is written, so both may be the same array.
    const double x = input[n];
    const double y = output[n] = x + state[1];
    state = {kB2 * x + kA2 * y, state[0] + kB1 * x + kA1 * y};
  }
}

/// The carried samples and then the band, whose last samples are carried on.
ExtendedSpeechBand Extend(const SpeechBand& band, std::array<double, kSpeechLookAhead>& carry) {
  // The result has 24 + 240 samples: its first 240 are the band 24 samples late, and its last 24
  // are the look-ahead. The carry must be read before it is replaced.
  ExtendedSpeechBand extended;
  std::ranges::copy(band, std::ranges::copy(carry, extended.begin()).out);
  std::copy(band.end() - kSpeechLookAhead, band.end(), carry.begin());
  return extended;
}

double Dot(const ExtendedSpeechBand& a, const ExtendedSpeechBand& b) {
  return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

/// What a set of gains costs, to second order. Only the lower triangle of the Hessian is kept.
struct Cost {
  PerSubFrame gradient{};
  std::array<PerSubFrame, kGains> hessian{};
};

/// The share of the energy that the pitch filter leaves.
Cost ResidualCost(const ExtendedSpeechBand& residual, const PitchGainDerivatives& derivatives, double energy) {
  // This is half the squared residual over the input energy. The Hessian keeps only products of
  // first derivatives, so no second derivatives of the filter are needed. Dividing by the energy
  // gives the penalties the same weight for loud and quiet input.
  Cost cost;
  for (int k = 0; k < kGains; ++k) {
    cost.gradient[k] = Dot(residual, derivatives[k]) / energy;
    for (int m = 0; m <= k; ++m) cost.hessian[k][m] = Dot(derivatives[k], derivatives[m]) / energy;
  }
  return cost;
}

void PenaliseFluctuation(Cost& cost, double previous_gain, const PerSubFrame& gains) {
  constexpr double kWeight = 3;
  for (int k = 0; k < kGains; ++k) {
    // Column 0 of the weights belongs to the gain of the previous block, so the rows and columns
    // of this block's gains start at 1.
    const double* row = kGainSmoothingWeights[k + 1];
    cost.gradient[k] += kWeight * std::inner_product(gains.begin(), gains.end(), row + 1, row[0] * previous_gain);
    for (int m = 0; m <= k; ++m) cost.hessian[k][m] += kWeight * row[m + 1];
  }
}

void PenaliseHighGains(Cost& cost, const PerSubFrame& gains) {
  constexpr double kWeight = 0.005;
  constexpr double kLastGainFactor = 1.33;  // That one also covers the look-ahead.
  for (int k = 0; k < kGains; ++k) {
    // The penalty is kWeight / (1 - gain), whose derivatives are kWeight * t^2 and twice kWeight *
    // t^3. From a gain of 0.27 to 0.45 the slope grows from 0.0094 to 0.0165. A gain of 1 would
    // divide by zero; FitGains stops at 0.45.
    const double t = 1 / (1 - gains[k]);
    const double slope = (k == kGains - 1 ? kLastGainFactor : 1) * kWeight * t * t;
    cost.gradient[k] += slope;
    cost.hessian[k][k] += 2 * t * slope;
  }
}

/// Solves hessian * step = -gradient by Cholesky factorisation. The penalties keep the Hessian positive definite.
PerSubFrame NewtonStep(Cost cost) {
  // The factor overwrites the Hessian's lower triangle, which is why the cost is passed by value.
  auto& factor = cost.hessian;
  PerSubFrame step;
  for (int k = 0; k < kGains; ++k) {
    for (int m = 0; m <= k; ++m) {
      for (int i = 0; i < m; ++i) factor[k][m] -= factor[k][i] * factor[m][i];
      factor[k][m] = m == k ? std::sqrt(factor[k][k]) : factor[k][m] / factor[m][m];
    }
    // Forward substitution can run along with the factorisation, as it needs only row k and the
    // steps before it.
    step[k] = -cost.gradient[k];
    for (int m = 0; m < k; ++m) step[k] -= factor[k][m] * step[m];
    step[k] /= factor[k][k];
  }
  // Back substitution with the transposed factor: factor[m][k] stands for the entry above the
  // diagonal.
  for (int k = kGains - 1; k >= 0; --k) {
    for (int m = k + 1; m < kGains; ++m) step[k] -= factor[m][k] * step[m];
    step[k] /= factor[k][k];
  }
  return step;
}

PerSubFrame FitGains(const ExtendedSpeechBand& whitened, const PerSubFrame& lags, PitchFilterState& filter) {
  constexpr double kStartGain = 0.27;
  constexpr double kMaxGain = 0.45;
  constexpr int kIterations = 2;
  PerSubFrame gains;
  gains.fill(kStartGain);
  const double energy = Dot(whitened, whitened);
  // Silence, or the last of a filter's ringing: there is nothing to fit, and dividing by it would overflow.
  if (energy < std::numeric_limits<float>::min()) return gains;

  for (int iteration = 0; iteration < kIterations; ++iteration) {
    ExtendedSpeechBand residual;
    PitchGainDerivatives derivatives;
    // This mode leaves the filter's state alone, so both iterations start from the same past, and
    // so does the final run in SpeechAnalysis_PitchAnalysis.
    SpeechAnalysis_PitchFilterFrame(whitened.data(), &filter, lags, gains, PitchFilterMode::kGainDerivatives,
                                    residual.data(), &derivatives);
    // The cost is built anew at the current gains, since both the residual and the high-gain
    // penalty depend on them.
    Cost cost = ResidualCost(residual, derivatives, energy);
    PenaliseFluctuation(cost, filter.gain, gains);
    PenaliseHighGains(cost, gains);
    const PerSubFrame step = NewtonStep(cost);
    // Unlike std::clamp, this turns the NaN of a Hessian that rounding has made singular into 0.
    for (int k = 0; k < kGains; ++k) gains[k] = std::fmin(std::fmax(gains[k] + step[k], 0), kMaxGain);
  }
  return gains;
}

}  // namespace

void SpeechAnalysis_HighPass(const double* input, double* output, PitchHighPassState* state, int length) {
  HighPass(input, output, *state, length);
}

void SpeechAnalysis_HighPassFromFloat(const float* input, double* output, PitchHighPassState* state, int length) {
  HighPass(input, output, *state, length);
}

void SpeechAnalysis_InitPitchAnalysis(PitchAnalysisState* state) {
  *state = {};
  SpeechAnalysis_InitPitchFilter(&state->whitened_filter);
  SpeechAnalysis_InitPitchFilter(&state->look_ahead_filter);
  SpeechAnalysis_InitWeighting(&state->weighting);
}

void SpeechAnalysis_PitchAnalysis(const SpeechBand& input, ExtendedSpeechBand* output, PitchAnalysisState* state,
                                  PerSubFrame* lags, PerSubFrame* gains) {
  SpeechBand high_passed;
  SpeechAnalysis_HighPass(input.data(), high_passed.data(), &state->high_pass, kSpeechBandSamples);
  SpeechBand weighted;
  SpeechBand newly_whitened;
  SpeechAnalysis_WeightingFilter(high_passed, weighted.data(), newly_whitened.data(), &state->weighting);
  const ExtendedSpeechBand whitened = Extend(newly_whitened, state->whitened_carry);

  // The search and the fit read the previous block's lag and gain from this filter, so they must
  // come before the run that advances it.
  PitchFilterState& filter = state->whitened_filter;
  *lags = SpeechAnalysis_InitialPitch(weighted, filter.lag, filter.gain, &state->search);
  *gains = FitGains(whitened, *lags, filter);

  // The first run only advances the state.
  SpeechAnalysis_PitchFilterFrame(whitened.data(), &filter, *lags, *gains, PitchFilterMode::kPreFilter, output->data());
  // This filter keeps its own state because it sees a different signal. Its run writes all 264
  // samples of `output`, and with them everything the first run left there.
  SpeechAnalysis_PitchFilterFrame(Extend(input, state->input_carry).data(), &state->look_ahead_filter, *lags, *gains,
                                  PitchFilterMode::kPreFilterLookAhead, output->data());
}

}  // namespace vozerididozirar
