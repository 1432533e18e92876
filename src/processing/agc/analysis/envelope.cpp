/*
 * Fits a prediction filter to each sub-frame of a band and derives a gain from what that filter
 * leaves over. FitEnvelopes slides a window over the band and turns its correlation into a filter;
 * SpeechAnalysis_LpcGains then combines the residual energy, the wanted ratio and a scale for how
 * much the level varies. The history, the smoothed correlation and the last quarter's energy carry
 * over between blocks, so the state must be initialised first and serve one signal.
 */
#include "processing/agc/analysis/envelope.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "processing/agc/analysis/linear_prediction.h"

namespace vozerididozirar {
namespace {

struct Model {
  int order;
  double bandwidth_factor;
};

constexpr Model kLowBand = {kMaxEnvelopeOrder, 0.9};
constexpr Model kHighBand = {6, 0.8};
constexpr Model kTopBand = {4, 0.9};

using Window = std::array<double, CodingState::kWindowSamples>;

/// Slides the window over the band, a sub-frame at a time.
void FitEnvelopes(const SpeechBand& samples, const Model& model, const Window& window, CodingState::Band& state,
                  std::span<Envelope> envelopes) {
  constexpr double kWhiteNoise = 1e-6;
  // 6 envelopes give a hop of 40 samples and 12 give 20. An empty span would divide by zero.
  const int hop = kSpeechBandSamples / static_cast<int>(envelopes.size());
  const double* next = samples.data();
  for (Envelope& envelope : envelopes) {
    // shift_left returns the end of the samples it kept, which is where the new ones belong.
    std::copy_n(next, hop, std::shift_left(state.history.begin(), state.history.end(), hop));
    next += hop;
    Window windowed;
    std::ranges::transform(state.history, window, windowed.begin(), std::multiplies());

    // Clearing the entries past the order lets ResidualEnergy sum over the full size for every
    // model.
    envelope = {};
    Envelope::Coefficients& r = envelope.correlation;
    SpeechAnalysis_AutoCorrelation(r.data(), windowed.data(), CodingState::kWindowSamples, model.order);
    r[0] += kWhiteNoise;
    // What is stored is the smoothed value, so an old sub-frame fades by a factor of 100 with each
    // step: 100 adds 1 to the next and 0.01 to the one after.
    for (int lag = 0; lag <= model.order; ++lag) r[lag] = 0.99 * r[lag] + 0.01 * state.correlation[lag];
    state.correlation = r;

    std::array<double, kMaxEnvelopeOrder> reflections;
    SpeechAnalysis_Levinson(envelope.filter.data(), reflections.data(), r.data(), model.order);
    ExpandBandwidth(envelope.filter, model.bandwidth_factor);
  }
}

// The filter applied to both sides of the correlation matrix. The energy that Levinson returns
// would not do, as the filter has been widened since.
double ResidualEnergy(const Envelope& envelope) {
  double energy = 0;
  for (int i = 0; i <= kMaxEnvelopeOrder; ++i) {
    for (int j = 0; j <= kMaxEnvelopeOrder; ++j) {
      energy += envelope.filter[i] * envelope.filter[j] * envelope.correlation[std::abs(i - j)];
    }
  }
  // Rounding can take the sum slightly below 0, and its square root would then be NaN.
  return std::max(energy, 0.0);
}

}  // namespace

void SpeechAnalysis_InitCodingState(CodingState* state) {
  *state = {};
  // Must be positive, since the first quarter's energy is divided by it.
  state->last_quarter_energy = 10;
  MakeSkewedWindow(state->window);
  SpeechAnalysis_InitTransformTables(&state->tables);
}

double SpeechAnalysis_HighBandVariance(const SpeechBand& band, double* last_quarter_energy) {
  constexpr double kEnergyFloor = 1e-4;  // Keeps the ratios finite in silence.
  double total_change_db = 0;
  for (auto quarter = band.begin(); quarter != band.end(); quarter += kPitchSubFrameSamples) {
    const double energy = std::inner_product(quarter, quarter + kPitchSubFrameSamples, quarter, kEnergyFloor);
    total_change_db += std::abs(10 * std::log10(energy / *last_quarter_energy));
    *last_quarter_energy = energy;
  }
  // A steady level gives exp(-1.4) = 0.25; an average change of 10 dB gives exp(-1.4 / 5) = 0.76.
  return std::exp(-1.4 / (1 + 0.4 * total_change_db / kPitchSubFrames));
}

double SpeechAnalysis_LowBandVariance(const SpeechBand& band, const PitchGainsQ12& pitch_gains_q12,
                                      double* last_quarter_energy) {
  const double gain = std::accumulate(pitch_gains_q12.begin(), pitch_gains_q12.end(), 0.0) / (4096 * kPitchSubFrames);
  // A mean gain of 0 leaves the scale as it is. At 0.2 the exponent is exp(-1.6) = 0.2, which
  // lifts 0.25 to about 0.75.
  return std::pow(SpeechAnalysis_HighBandVariance(band, last_quarter_energy), std::exp(-200 * gain * gain * gain));
}

void SpeechAnalysis_LpcGains(double snr_db, double variance_scale, std::span<Envelope> envelopes) {
  constexpr double kStepPerNoiseRms = 3.46;  // Of a uniform quantiser: the root of 12.
  const double hearing_threshold = std::pow(10, -1.4);
  const double ratio = std::pow(10, 0.05 * snr_db) / kStepPerNoiseRms;
  for (Envelope& envelope : envelopes) {
    // At 20 dB the ratio is 10 / 3.46 = 2.89. A residual energy of 100 then gives 2.89 / 10.04 =
    // 0.29 with a scale of 1, but 0.07 with 0.25. The threshold bounds the gain when the residual
    // is 0.
    envelope.gain = ratio / (std::sqrt(ResidualEnergy(envelope)) / variance_scale + hearing_threshold);
  }
}

void SpeechAnalysis_LowBandLpc(const SpeechBand& low, const SpeechBand& high, double snr_db,
                               const PitchGainsQ12& pitch_gains_q12, CodingState* state, Envelopes* low_envelopes,
                               Envelopes* high_envelopes) {
  const double variance_scale = SpeechAnalysis_LowBandVariance(low, pitch_gains_q12, &state->last_quarter_energy);
  FitEnvelopes(low, kLowBand, state->window, state->low, *low_envelopes);
  FitEnvelopes(high, kHighBand, state->window, state->high, *high_envelopes);
  // The gains come after the fits, which clear each envelope. The low band's scale serves both
  // bands.
  SpeechAnalysis_LpcGains(snr_db, variance_scale, *low_envelopes);
  SpeechAnalysis_LpcGains(snr_db, variance_scale, *high_envelopes);
}

int SpeechAnalysis_HighBandLpc(const SpeechBand& band, double snr_db, CodingState* state,
                               std::span<Envelope> envelopes) {
  // Checked before anything is written, so a refused call leaves the state and the envelopes as
  // they were.
  if (envelopes.size() != kEnvelopeSubFrames && envelopes.size() != 2 * kEnvelopeSubFrames) return -1;
  FitEnvelopes(band, kTopBand, state->window, state->high, envelopes);
  SpeechAnalysis_LpcGains(snr_db, SpeechAnalysis_HighBandVariance(band, &state->last_quarter_energy), envelopes);
  return 0;
}

}  // namespace vozerididozirar
