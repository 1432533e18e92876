/*
 * Computes level, noise, spectrum and similarity figures from 16-bit signals. Dot supplies the
 * energies and cross products, and Db turns amplitude ratios into decibels with a floor at -300.
 * DominantFrequency, and EnvelopeCorrelation through BandLevels, window a block and pass it to
 * Dft. SnrDb, Correlation and EnvelopeCorrelation compare two signals over the length of the
 * shorter one. No state is kept between calls.
 */
#include "support/measures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace test {
namespace {

using Complex = std::complex<double>;
using std::numbers::pi;

// Summing in integers keeps the result exact up to the final conversion. The shorter view sets the
// length, which lets FindLag pass ever shorter tails.
double Dot(PcmView a, PcmView b) {
  int64_t sum = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += a[i] * b[i];
  return static_cast<double>(sum);
}

// The square roots turn powers into the amplitudes Db expects. Its floor keeps zero noise finite:
// power 10000 against noise 0 gives 40 + 300 = 340 dB.
double PowerRatioDb(double power, double noise_power) { return Db(std::sqrt(power)) - Db(std::sqrt(noise_power)); }

// Reducing the numerator first keeps the angle within one turn, so large products k * n lose no
// precision.
Complex Turn(size_t numerator, size_t denominator) {
  return std::polar(1.0, -2 * pi * static_cast<double>(numerator % denominator) / static_cast<double>(denominator));
}

std::vector<Complex> DirectDft(std::span<const Complex> signal) {
  std::vector<Complex> spectrum(signal.size());
  for (size_t k = 0; k < signal.size(); ++k) {
    for (size_t n = 0; n < signal.size(); ++n) spectrum[k] += signal[n] * Turn(k * n, signal.size());
  }
  return spectrum;
}

using ThirdOctaves = std::array<double, 15>;

ThirdOctaves BandLevels(PcmView frame, int rate_hz) {
  std::vector<double> windowed(std::bit_ceil(frame.size()));
  // The factor is 1 - cos, a Hann window at twice its usual height; entries past the frame stay
  // zero as padding.
  for (size_t i = 0; i < frame.size(); ++i) windowed[i] = frame[i] * (1 - Turn(i, frame.size()).real());
  const std::vector<Complex> spectrum = Dft(windowed);
  // Bands are a third of an octave wide around 150 Hz and up: band 0 runs from about 134 to 168
  // Hz. Neighbours share an edge, and the half-open loop below counts its bin once.
  const auto edge = [&](size_t band) {
    const double hz = 150 * std::exp2((static_cast<double>(band) - 0.5) / 3);
    return std::lround(hz * static_cast<double>(spectrum.size()) / rate_hz);
  };
  ThirdOctaves levels{};
  for (size_t band = 0; band < levels.size(); ++band) {
    for (auto bin = edge(band); bin < edge(band + 1); ++bin) levels[band] += std::norm(spectrum[bin]);
    levels[band] = std::sqrt(levels[band]);
  }
  return levels;
}

/// Pearson's coefficient.
double BandCorrelation(std::span<const ThirdOctaves> a, std::span<const ThirdOctaves> b, size_t band) {
  // The division by the number of frames is left out because it cancels in the quotient below.
  const auto covariance = [band](std::span<const ThirdOctaves> x, std::span<const ThirdOctaves> y) {
    double sum_x = 0, sum_y = 0, sum_xy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      sum_x += x[i][band];
      sum_y += y[i][band];
      sum_xy += x[i][band] * y[i][band];
    }
    return sum_xy - sum_x * sum_y / static_cast<double>(x.size());
  };
  return covariance(a, b) / std::sqrt(covariance(a, a) * covariance(b, b));
}

}  // namespace

double Db(double amplitude_ratio) { return 20 * std::log10(std::max(amplitude_ratio, 1e-15)); }

double Rms(PcmView signal) {
  return signal.empty() ? 0 : std::sqrt(Dot(signal, signal) / static_cast<double>(signal.size()));
}

int Peak(PcmView signal) {
  int peak = 0;
  for (const int sample : signal) peak = std::max(peak, std::abs(sample));
  return peak;
}

double GainDb(PcmView before, PcmView after) { return Db(Rms(after)) - Db(Rms(before)); }

double SnrDb(PcmView reference, PcmView signal) {
  const size_t samples = std::min(reference.size(), signal.size());
  reference = reference.first(samples);
  signal = signal.first(samples);
  const double power = Dot(reference, reference);
  // The noise is the energy of the difference, expanded: for {3, 4} against {3, 3} it is 25 - 42 +
  // 18 = 1.
  return PowerRatioDb(power, power - 2 * Dot(reference, signal) + Dot(signal, signal));
}

double Correlation(PcmView a, PcmView b) {
  const size_t samples = std::min(a.size(), b.size());
  const double norm = std::sqrt(Dot(a.first(samples), a) * Dot(b.first(samples), b));
  return norm > 0 ? Dot(a, b) / norm : 0;
}

size_t FindLag(PcmView reference, PcmView late, size_t max_lag) {
  std::vector<double> scores;
  for (size_t lag = 0; lag <= max_lag && lag < late.size(); ++lag) scores.push_back(Dot(reference, late.subspan(lag)));
  return std::max_element(scores.begin(), scores.end()) - scores.begin();
}

size_t LongestQuietRun(PcmView signal, int below) {
  size_t run = 0, longest = 0;
  for (const int16_t sample : signal) {
    run = std::abs(sample) < below ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

bool Holds(PcmView whole, PcmView part) {
  // An empty part would match at the start of a non-empty signal, so it is refused first.
  return !part.empty() && std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

SineFit FitSine(PcmView signal, double frequency_hz, int rate_hz) {
  signal = signal.subspan(signal.size() / 10, signal.size() - signal.size() / 10 * 2);
  double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    const double phase = 2 * pi * frequency_hz * static_cast<double>(i) / rate_hz;
    const double s = std::sin(phase), c = std::cos(phase);
    ss += s * s;
    cc += c * c;
    sc += s * c;
    xs += signal[i] * s;
    xc += signal[i] * c;
  }
  // Solves the two least-squares equations for a sine and a cosine part. The determinant is zero
  // for an empty signal or a frequency of 0, where the sine part vanishes.
  const double determinant = ss * cc - sc * sc;
  if (determinant <= 0) return {0, Db(0)};
  const double a = (xs * cc - xc * sc) / determinant;
  const double b = (xc * ss - xs * sc) / determinant;
  const double power = a * xs + b * xc;
  return {std::hypot(a, b), PowerRatioDb(power, std::max(0.0, Dot(signal, signal) - power))};
}

double DominantFrequency(PcmView signal, int rate_hz) {
  // Takes a power of two from the middle, up to 65536: 10000 samples give 8192 from index 904.
  const size_t size = std::bit_floor(std::min<size_t>(signal.size(), 1 << 16));
  if (size < 8) return 0;
  signal = signal.subspan((signal.size() - size) / 2, size);
  std::vector<double> windowed(size);
  for (size_t i = 0; i < size; ++i) windowed[i] = signal[i] * (1 - Turn(i, size).real());

  const auto spectrum = Dft(windowed);
  // Searching bins 1 to size / 2 - 1 skips the constant part and leaves the top a neighbour on
  // both sides.
  const auto top = std::max_element(&spectrum[1], &spectrum[size / 2],
                                    [](Complex a, Complex b) { return std::norm(a) < std::norm(b); });
  // The top of the parabola through the strongest bin and its neighbours.
  const double below = Db(std::abs(top[-1])), at = Db(std::abs(top[0])), above = Db(std::abs(top[1]));
  const double curvature = below - 2 * at + above;
  // Levels of 10, 20 and 14 dB give a curvature of -16 and an offset of 0.125 bins, towards the
  // stronger neighbour.
  const double offset = curvature < 0 ? 0.5 * (below - above) / curvature : 0;
  return (static_cast<double>(top - spectrum.data()) + offset) * rate_hz / static_cast<double>(size);
}

std::vector<Complex> Dft(std::span<const Complex> signal) {
  const size_t size = signal.size();
  // Ends the recursion: a length of 480 halves down to 15, which is summed directly.
  if (size < 2 || size % 2 != 0) return DirectDft(signal);
  std::vector<Complex> even(size / 2), odd(size / 2), spectrum(size);
  for (size_t i = 0; i < size; ++i) (i % 2 ? odd : even)[i / 2] = signal[i];
  even = Dft(even);
  odd = Dft(odd);
  for (size_t k = 0; k < size / 2; ++k) {
    // Half a turn further the factor only changes sign, so one product serves two bins.
    const Complex turned = Turn(k, size) * odd[k];
    spectrum[k] = even[k] + turned;
    spectrum[k + size / 2] = even[k] - turned;
  }
  return spectrum;
}

std::vector<Complex> Dft(std::span<const double> signal) {
  return Dft(std::vector<Complex>(signal.begin(), signal.end()));
}

double EnvelopeCorrelation(PcmView reference, PcmView signal, int rate_hz) {
  constexpr size_t kWindowFrames = 30;
  // Thirty hops span 384 ms. At 16000 Hz a hop is 205 samples, and frames of two hops overlap by
  // half.
  const auto hop = static_cast<size_t>(std::lround(0.384 * rate_hz / kWindowFrames));
  const size_t length = std::min(reference.size(), signal.size());
  double loudest = 0;
  for (size_t at = 0; at + 2 * hop <= length; at += hop)
    loudest = std::max(loudest, Rms(reference.subspan(at, 2 * hop)));

  std::vector<ThirdOctaves> wanted;
  std::vector<ThirdOctaves> heard;
  for (size_t at = 0; at + 2 * hop <= length; at += hop) {
    // Frames more than 40 dB below the loudest are skipped in both signals, which keeps the two
    // lists paired.
    if (Db(Rms(reference.subspan(at, 2 * hop)) / loudest) < -40) continue;
    wanted.push_back(BandLevels(reference.subspan(at, 2 * hop), rate_hz));
    heard.push_back(BandLevels(signal.subspan(at, 2 * hop), rate_hz));
  }

  double sum = 0;
  double count = 0;
  // The windows slide by one frame: 100 kept frames give 71 windows of 15 bands each, averaged
  // with equal weight.
  for (size_t first = 0; first + kWindowFrames <= wanted.size(); ++first) {
    for (size_t band = 0; band < wanted[0].size(); ++band, ++count) {
      sum += BandCorrelation({&wanted[first], kWindowFrames}, {&heard[first], kWindowFrames}, band);
    }
  }
  return sum / count;
}

}  // namespace test
