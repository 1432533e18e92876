/*
 * Shapes interleaved 16-bit samples with ten adjustable bands. SetBandGain turns decibels into
 * factors and notes whether any band does something; Process picks the coefficients when the
 * format changes, then adds the weighted band outputs to the direct signal. The filter memory
 * carries over between calls, so a stream may be cut into blocks, each of whole frames with at
 * most 8 channels.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

/// The graphic equaliser written out plainly: coefficients from the band-edge condition, two passes of ten
/// band-pass filters per channel in double precision, in the order the sums are taken.
namespace test::reference {

struct Coefficients {
  float beta = 0, alpha = 0, gamma = 0;
};

inline Coefficients Design(double f0, double width_octaves, double fs) {
  const double g2 = 0.49999999999999994;
  const double f1 = f0 / std::pow(2.0, width_octaves / 2);
  const double t0 = 2 * std::numbers::pi * f0 / fs;
  const double t1 = 2 * std::numbers::pi * f1 / fs;
  const double c0 = std::cos(t0), c1 = std::cos(t1), s1 = std::sin(t1);
  const double a = g2 * c0 * c0 - 2 * g2 * c1 * c0 + g2 - s1 * s1;
  const double b = 2 * g2 * c1 * c1 + g2 * c0 * c0 - 2 * g2 * c1 * c0 - g2 + s1 * s1;
  const double c = 0.25 * g2 * c0 * c0 - 0.5 * g2 * c1 * c0 + 0.25 * g2 - 0.25 * s1 * s1;
  const double h = -b / (2 * a);
  const double d = -(c - b * b / (4 * a)) / a;
  // Without a real root the band gets zero coefficients, and its filter gives nothing but 0.
  if (d < 0) return {};
  // The smaller root is taken. With these three values the filter passes f0 itself at a gain of 1.
  const double x0 = std::min(h - std::sqrt(d), h + std::sqrt(d));
  return {static_cast<float>(2 * x0), static_cast<float>(0.5 - x0), static_cast<float>(2 * (0.5 + x0) * c0)};
}

inline std::array<Coefficients, 10> TableFor(int rate_hz) {
  std::vector<double> centres = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  // Rates not named here use the 44100 Hz design, which moves the bands: at 16000 Hz the one for
  // 1000 Hz lies near 363 Hz. The lower rates get top centres that stay below half the rate.
  double fs = rate_hz == 48000 ? 48000 : 44100;
  if (rate_hz == 11025) centres = {31, 62, 125, 250, 500, 1000, 2000, 3000, 4000, 5500}, fs = 11025;
  if (rate_hz == 22050) centres = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 11000}, fs = 22050;
  std::array<Coefficients, 10> table;
  for (int b = 0; b < 10; ++b) table[b] = Design(centres[b], 1, fs);
  return table;
}

class Equaliser {
 public:
  Equaliser() {
    for (float& factor : band_) factor = BandFactor(0);
  }

  void SetBandGain(int band, float db) {
    if (band < 0)
      preamp_ = static_cast<float>(0.9999994649721758 * std::exp(0.06931473865667184 * db) + 3.7119444716771826e-7);
    if (band >= 0 && band < 10) band_[band] = BandFactor(db);
    // BandFactor(0) is not quite 0, hence the threshold. The preamp does not count: with all bands
    // flat, Process leaves the samples as they are.
    active_ = std::any_of(band_.begin(), band_.end(), [](float f) { return std::abs(f) > 1e-7f; });
  }

  void Process(std::vector<int16_t>& pcm, int rate_hz, int channels) {
    if (rate_hz != rate_ || channels != channels_) rate_ = rate_hz, channels_ = channels, table_ = TableFor(rate_hz);
    if (!active_) return;
    for (size_t at = 0; at < pcm.size(); at += channels) {
      for (int ch = 0; ch < channels; ++ch) {
        const float sample = static_cast<float>(pcm[at + ch] * (1.0 / 32768));
        const double x = (preamp_ * 0.5f) * (sample * 4.0);
        double sum = 0;
        for (int pass = 0; pass < 2; ++pass) {
          for (int b = 0; b < 10; ++b) {
            Memory& h = memory_[pass][b][ch];
            // The first pass feeds the same input to each band. In the second, a band gets the
            // running sum, including what the bands before it have just added, so the order of the
            // bands matters.
            h.x[i_] = pass == 0 ? x : sum;
            h.y[i_] = table_[b].alpha * (h.x[i_] - h.x[k_]) + table_[b].gamma * h.y[j_] - table_[b].beta * h.y[k_];
            sum += band_[b] * h.y[i_];
          }
        }
        const float out = std::clamp(static_cast<float>(x * 0.25 + sum), -1.0f, 1.0f);
        // 32767.5 and above would not fit: they are kept at the top.
        pcm[at + ch] = static_cast<int16_t>(std::min<double>(std::nearbyint(out * 32768.0), 32767));
      }
      // i_ is the newest entry, j_ the one before and k_ the oldest. From 2, 1, 0 they go to 0, 2,
      // 1, so the next sample overwrites the oldest.
      i_ = (i_ + 1) % 3, j_ = (j_ + 1) % 3, k_ = (k_ + 1) % 3;
    }
  }

 private:
  struct Memory {
    double x[3] = {}, y[3] = {};
  };

  static float BandFactor(float db) {
    return static_cast<float>(0.25220207857061455 * std::exp(0.08017836180235399 * db) - 0.2522020785283656);
  }

  Memory memory_[2][10][8];
  std::array<float, 10> band_;
  float preamp_ = static_cast<float>(0.9999994649721758 * std::exp(0.06931473865667184 * 8) + 3.7119444716771826e-7);
  std::array<Coefficients, 10> table_{};
  int rate_ = 0, channels_ = 0;
  bool active_ = false;
  int i_ = 2, j_ = 1, k_ = 0;
};

}  // namespace test::reference
