#pragma once

#include <array>
#include <span>

#include "processing/agc/analysis/block.h"

namespace vozerididozirar {

/// Writes r[0] to r[order].
void SpeechAnalysis_AutoCorrelation(double* r, const double* x, int length, int order);

/// From r[0..order], the prediction filter a[0..order], with a[0] = 1, and `order` reflection coefficients. Returns the
/// energy of the residual; for silence that is 0 and the filter predicts nothing.
double SpeechAnalysis_Levinson(double* a, double* k, const double* r, int order);

/// Widens the resonances of a prediction filter: coefficient i is multiplied by factor^i.
void ExpandBandwidth(std::span<double> filter, double factor);

/// A squared sine that is skewed towards the newest samples.
void MakeSkewedWindow(std::span<double> window);

struct WeightingFilterState {
  static constexpr int kOrder = 6;

  SpeechBand history;
  std::array<double, kOrder> last_weighted;  ///< Oldest first.
  SpeechBand window;
};

void SpeechAnalysis_InitWeighting(WeightingFilterState* state);

/// Takes the formants out of a band: partly for `weighted`, in which the pitch is sought, and mostly for `whitened`.
void SpeechAnalysis_WeightingFilter(const SpeechBand& input, double* weighted, double* whitened,
                                    WeightingFilterState* state);

}  // namespace vozerididozirar
