#pragma once

#include <complex>
#include <span>
#include <vector>

#include "support/signals.h"

/// Measures of mono signals, in double precision.
namespace test {

double Db(double amplitude_ratio);  ///< -300 for 0.
double Rms(PcmView signal);
int Peak(PcmView signal);                         ///< The largest magnitude.
double GainDb(PcmView before, PcmView after);     ///< How much louder `after` is.
double SnrDb(PcmView reference, PcmView signal);  ///< Over the shorter one; the difference counts as noise.
double Correlation(PcmView a, PcmView b);         ///< Normalised, over the shorter one.
size_t FindLag(PcmView reference, PcmView late, size_t max_lag);  ///< The lag at which they correlate best.
size_t LongestQuietRun(PcmView signal, int below);                ///< The most samples in a row under `below`.

/// Whether `part` is not empty and stands somewhere in `whole`, sample for sample.
bool Holds(PcmView whole, PcmView part);

struct SineFit {
  double amplitude;
  double snr_db;  ///< The sine against everything else.
};

/// The least-squares sine of a known frequency. The first and last tenth are left out, where filters settle.
SineFit FitSine(PcmView signal, double frequency_hz, int rate_hz);

/// The frequency of the strongest spectral line.
double DominantFrequency(PcmView signal, int rate_hz);

/// How alike two aligned speech signals are to a listener, at most 1: the mean correlation of their envelopes in 15
/// third-octave bands from 150 Hz up, over windows of 384 ms. Frames 40 dB below the reference's loudest are left out.
double EnvelopeCorrelation(PcmView reference, PcmView signal, int rate_hz);

/// X[k] = sum of x[n] e^(-2 pi i k n / N), for any length.
std::vector<std::complex<double>> Dft(std::span<const std::complex<double>> signal);
std::vector<std::complex<double>> Dft(std::span<const double> signal);

}  // namespace test
