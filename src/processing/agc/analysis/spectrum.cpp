/*
 * Packs two real bands into the real and imaginary parts of one complex block, so that a single
 * FFT serves both, and keeps the result as rounded Q7 integers. The way back repacks the two half
 * spectra and runs the FFT in the other direction; both ways need tables filled by
 * SpeechAnalysis_InitTransformTables. Each way scales by 1 / sqrt(kBins), so a round trip returns
 * the input but for rounding and saturation.
 */
#include "processing/agc/analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vozerididozirar {
namespace {

using Complex = std::complex<double>;

constexpr int kBins = kSpeechBandSamples;
constexpr double kOneQ7 = 128;
constexpr Complex kI(0, 1);

// A length of 60 gives 4, then 15 gives 3 and 5 gives 5. A prime comes back whole, and its pass is
// then a plain DFT of that size.
int NextRadix(int length) {
  if (length % 4 == 0) return 4;
  if (length % 2 == 0) return 2;
  for (int factor = 3; factor <= length / factor; factor += 2) {
    if (length % factor == 0) return factor;
  }
  return length;
}

// The clamp has to come before the narrowing cast, which would wrap: 300 becomes 32767 and reads
// back as about 255.99.
int16_t ToQ7(double value) {
  return static_cast<int16_t>(std::lrint(std::clamp<double>(value * kOneQ7, INT16_MIN, INT16_MAX)));
}

}  // namespace

int SpeechAnalysis_MixedRadixFft(Complex* values, int length, int direction) {
  if (length <= 0) return -1;
  const double angle = (direction >= 0 ? 2 : -2) * std::numbers::pi / length;
  std::vector<Complex> roots(length);
  for (int k = 0; k < length; ++k) roots[k] = std::polar(1.0, angle * k);

  // Self-sorting passes. Before each, values[k * stride + s] is bin k of the `done` samples s, s + stride, and so on.
  std::vector<Complex> merged(length);
  for (int done = 1, stride = length; stride > 1;) {
    const int radix = NextRadix(stride);
    const int next_stride = stride / radix;
    for (int k = 0; k < done * radix; ++k) {
      for (int s = 0; s < next_stride; ++s) {
        // The shorter transforms repeat after `done` bins, hence k % done. The 64-bit product
        // below keeps long lengths with a large prime factor from overflowing.
        const Complex* parts = values + k % done * stride + s;
        Complex sum;
        for (int r = 0; r < radix; ++r) sum += parts[r * next_stride] * roots[int64_t{k} * r * next_stride % length];
        merged[k * next_stride + s] = sum;
      }
    }
    std::ranges::copy(merged, values);
    done *= radix;
    stride = next_stride;
  }
  return 0;
}

void SpeechAnalysis_InitTransformTables(TransformTables* tables) {
  constexpr double kStep = std::numbers::pi / kBins;
  for (int k = 0; k < kBins; ++k) tables->half_bin_shift[k] = std::polar(1.0, k * kStep);
  for (int k = 0; k < kBins / 2; ++k) tables->centring[k] = std::polar(1.0, (k + 0.5) * (kBins - 1) * kStep);
}

void SpeechAnalysis_TimeToSpectrum(const TransformTables& tables, const SpeechBand& first, const SpeechBand& second,
                                   BlockSpectrum* spectrum) {
  // The 0.5 belongs to the separation below, where each sum or difference yields twice a signal's
  // bin.
  const double scale = 0.5 / std::sqrt(kBins);
  std::array<Complex, kBins> both;
  for (int n = 0; n < kBins; ++n) both[n] = scale * Complex(first[n], second[n]) * std::conj(tables.half_bin_shift[n]);
  SpeechAnalysis_MixedRadixFft(both.data(), kBins, -1);

  const auto store = [spectrum](int bin, Complex value) {
    spectrum->real_q7[bin] = ToQ7(value.real());
    spectrum->imaginary_q7[bin] = ToQ7(value.imag());
  };
  // A real signal's spectrum is its own mirror image, conjugated: that tells the two apart.
  for (int k = 0, mirror = kBins - 1; k < mirror; ++k, --mirror) {
    // Bins lie at k + 1/2, so the mirror of k is kBins - 1 - k and no bin is its own mirror.
    store(k, (both[k] + std::conj(both[mirror])) * tables.centring[k]);
    store(mirror, (both[k] - std::conj(both[mirror])) * -kI * tables.centring[k]);
  }
}

void SpeechAnalysis_SpectrumToTime(const TransformTables& tables, const BlockSpectrum& spectrum, SpeechBand* first,
                                   SpeechBand* second) {
  const auto load = [&spectrum](int bin) {
    return Complex(spectrum.real_q7[bin], spectrum.imaginary_q7[bin]) / kOneQ7;
  };
  std::array<Complex, kBins> both;
  for (int k = 0, mirror = kBins - 1; k < mirror; ++k, --mirror) {
    const Complex of_first = load(k) * std::conj(tables.centring[k]);
    const Complex of_second = load(mirror) * std::conj(tables.centring[k]);
    both[k] = of_first + kI * of_second;
    // Only half of each spectrum is stored. Filling in the conjugates makes both signals real, so
    // that they come out apart as real and imaginary part.
    both[mirror] = std::conj(of_first) + kI * std::conj(of_second);
  }
  SpeechAnalysis_MixedRadixFft(both.data(), kBins, 1);

  for (int n = 0; n < kBins; ++n) {
    const Complex sample = both[n] * tables.half_bin_shift[n] / std::sqrt(kBins);
    (*first)[n] = sample.real();
    (*second)[n] = sample.imag();
  }
}

}  // namespace vozerididozirar
