/*
 * Turns frames of samples into one onset value each, and sequences of such values into beats.
 * Detector keeps state between frames, so they must come in order. Live takes one value at a time
 * and answers whether it is a beat, while OfflineBeats traces back from the end of a whole
 * sequence. Both estimate periods per block of 128 values with Comb and PathStep, then link beats
 * by scores that use Weight.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

/// The beat tracker's numeric stages written out plainly in double precision: the onset detection function over a
/// textbook transform, and the tempo and beat estimator, live and offline.
namespace test::reference {

using Doubles = std::vector<double>;

constexpr double kPi = 3.1415926535897922;
constexpr double kTwoPi = 6.2831853071795845;

// Wraps an angle into the range above -pi up to pi. Because b is negative, the remainder is at
// most 0 before pi is added back: 4 gives 7.14 - 12.57 + 3.14 = -2.28.
inline double PrincipalArgument(double x) {
  const double a = x + kPi, b = -kTwoPi;
  return a - std::floor(a / b) * b + kPi;
}

// The length must be a power of two: an odd length above 1 would lose its last entry, and length 0
// would recurse without end.
inline void Fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  if (n == 1) return;
  std::vector<std::complex<double>> even(n / 2), odd(n / 2);
  for (size_t i = 0; i < n / 2; ++i) even[i] = x[2 * i], odd[i] = x[2 * i + 1];
  Fft(even), Fft(odd);
  for (size_t k = 0; k < n / 2; ++k) {
    const std::complex<double> t = std::polar(1.0, -2 * std::acos(-1.0) * static_cast<double>(k) / n) * odd[k];
    x[k] = even[k] + t, x[k + n / 2] = even[k] - t;
  }
}

// What history_ holds depends on the type: magnitudes for 2 and 4, powers for 5. h_ must stay
// declared before the vectors that are sized with it.
class Detector {
 public:
  Detector(int n, int type, bool whitening)
      : n_(n), h_(n / 2 + 1), type_(type), whitening_(whitening), history_(h_), phase_(h_), older_(h_), peak_(h_) {}

  double FromSamples(const double* x) {
    std::vector<std::complex<double>> buffer(n_);
    // Applies a Hann window and rotates the frame by half, so that phases are measured from its
    // centre: with n_ = 8, sample 4 lands at index 0.
    for (int i = 0; i < n_; ++i) buffer[(i + n_ / 2) % n_] = (0.5 - 0.5 * std::cos(kTwoPi * i / n_)) * x[i];
    Fft(buffer);
    Doubles m(h_), phase(h_);
    for (int i = 0; i < h_; ++i) {
      m[i] = std::sqrt(buffer[i].real() * buffer[i].real() + buffer[i].imag() * buffer[i].imag());
      phase[i] = std::atan2(buffer[i].imag(), buffer[i].real());
    }
    if (whitening_) {
      for (int i = 0; i < h_; ++i) {
        double v = m[i];
        // The peak rises at once but closes only 0.03% of the gap per frame when the bin falls. It
        // is updated before the division, so a whitened bin is at most 1.
        if (v < peak_[i]) v = v + (peak_[i] - v) * 0.9997;
        v = std::max(v, 0.01);
        peak_[i] = v;
        m[i] = m[i] / v;
      }
    }
    double value = 0;
    for (int i = 0; i < h_; ++i) {
      const double deviation = PrincipalArgument(phase[i] - 2 * phase_[i] + older_[i]);
      switch (type_) {
        case 1:
          value += (i + 1) * m[i];
          break;
        case 2:
          value += std::sqrt(std::abs(m[i] * m[i] - history_[i] * history_[i]));
          history_[i] = m[i];
          break;
        case 3:
          value += std::abs(deviation);
          older_[i] = phase_[i], phase_[i] = phase[i];
          break;
        case 4: {
          const double re = history_[i] - m[i] * std::cos(deviation), im = m[i] * std::sin(deviation);
          value += std::sqrt(re * re + im * im);
          older_[i] = phase_[i], phase_[i] = phase[i], history_[i] = m[i];
          break;
        }
        case 5:
          // Counts bins whose power rose by more than 3 dB, about a doubling. Without earlier
          // power a bin does not count, so the first frame gives 0.
          value += history_[i] > 0 && 10 * std::log10(m[i] * m[i] / history_[i]) > 3 ? 1 : 0;
          history_[i] = m[i] * m[i];
          break;
      }
    }
    return value;
  }

 private:
  int n_, h_, type_;
  bool whitening_;
  Doubles history_, phase_, older_, peak_;
};

// Ties go to the lowest index, and a maximum of 0 or less gives index 0, just as MaxValue then
// gives 0.
inline int MaxIndex(const Doubles& v) {
  int best = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] > v[best]) best = static_cast<int>(i);
  }
  return v.empty() || v[best] <= 0 ? 0 : best;
}
inline double MaxValue(const Doubles& v) {
  double best = 0;
  for (const double x : v) best = std::max(best, x);
  return best;
}
inline double Round(double x) { return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x); }

// Averages up to 16 values, fewer at the ends. The means are complete before the first value
// changes, so the order of the subtraction does not matter.
inline void AdaptiveThreshold(Doubles& v) {
  const int n = static_cast<int>(v.size());
  Doubles mean(n);
  for (int i = 0; i < n; ++i) {
    const int from = std::max(0, i - 8), to = std::min(n - 1, i + 7);
    double sum = 0;
    for (int j = from; j <= to; ++j) sum += v[j];
    mean[i] = sum / (to - from + 1);
  }
  for (int i = 0; i < n; ++i) v[i] = std::max(v[i] - mean[i], 0.0);
}

inline Doubles Rayleigh(double r) {
  Doubles w(128);
  for (int i = 0; i < 128; ++i) w[i] = (i / (r * r)) * std::exp(-(i * i) / (2 * r * r));
  return w;
}

// Periods outside 20 to 107 cannot be reached or left; inside, a jump of 8 weighs exp(-0.5), about
// 0.61.
inline double Transition(int i, int j) {
  return i >= 20 && i <= 107 && j >= 20 && j <= 107 ? std::exp(-((j - i) * (j - i)) / (2.0 * 8 * 8)) : 0;
}

inline Doubles Comb(Doubles f, const Doubles& w) {
  const int n = static_cast<int>(f.size());
  AdaptiveThreshold(f);
  Doubles acf(n);
  for (int l = 0; l < n; ++l) {
    double sum = 0;
    for (int i = 0; i < n - l; ++i) sum += f[i] * f[i + l];
    acf[l] = sum / (n - l);
  }
  // limit is the highest lag that the next larger comb would read, 4 * 127 + 2 = 510 for four
  // teeth. So 128 values allow one tooth, 256 two, 384 three and 512 four.
  int a = 2, limit = 2 * 128 - 2;
  while (limit < n) {
    ++a, limit += 128;
    if (a > 4) break;
  }
  const int elements = a - 1;
  Doubles comb(128, 0);
  for (int k = 2; k < 128; ++k) {
    for (int e = 1; e <= elements; ++e) {
      // Tooth e averages 2e - 1 lags: k = 50 and e = 2 add lags 98 to 100, each by a third, to
      // comb[49].
      for (int b = 1 - e; b <= e - 1; ++b) comb[k - 1] += acf[e * k + b - 1] * w[k - 1] / (2 * e - 1);
    }
  }
  AdaptiveThreshold(comb);
  double sum = 0;
  // The small constant keeps the sum above zero: silence gives 1/129 everywhere.
  for (double& v : comb) v += 8e-7, sum += v;
  for (double& v : comb) v /= sum + 8e-7;
  return comb;
}

/// One step of the best path: the scores of every period, and from which period each came.
inline void PathStep(const Doubles& previous, const Doubles& comb, Doubles& score, std::vector<int>& link) {
  for (int j = 0; j < 128; ++j) {
    Doubles x(128);
    for (int i = 0; i < 128; ++i) x[i] = previous[i] * Transition(j, i);
    score[j] = MaxValue(x) * comb[j];
    link[j] = MaxIndex(x);
  }
  double sum = 0;
  for (const double v : score) sum += v;
  for (double& v : score) v /= sum + 8e-7;
}

// Symmetric in the ratio, so half and twice the period weigh the same; with scale 3 both give
// about 0.115.
inline double Weight(double scale, double distance, double period) {
  const double g = scale * std::log(distance / period);
  return std::exp(-0.5 * g * g);
}

// The rings of 1024 values and the eight columns share one grid: column c is computed from values
// up to the end of block c, so periods_[m / 128] fits value m.
class Live {
 public:
  Live(float rate, uint32_t step, double scale, double history_weight)
      : scale_(scale), history_weight_(history_weight) {
    w_ = Rayleigh(static_cast<double>(rate * 60.0f) * (1.0 / 512) / 120);
    for (double& p : periods_) p = rate / step / (120 / 60.0);
  }

  bool Push(double v) {
    ring_[pos_] = v;
    pos_ = (pos_ + 1) % 1024;
    if (pos_ == 0) ring_wrapped_ = true;
    if (pos_ % 128 == 0) NewColumn();

    // Adding 897 steps back 127 around the ring, to the last completed column: position 127
    // already uses column 0, while positions 0 to 126 of the first round take the starting guess
    // in column 7.
    const double period = periods_[(score_pos_ + 897) % 1024 / 128];
    ScoreStep(score_pos_, period);
    const int scored = score_pos_;
    score_pos_ = (score_pos_ + 1) % 1024;
    if (score_pos_ == 0) score_wrapped_ = true;
    d_ *= 0.999;
    return Decide(scored, period);
  }

 private:
  void NewColumn() {
    // Holds the last 512 values in time order or, before that many exist, a shorter frame, for
    // which Comb uses fewer teeth.
    Doubles frame;
    if (pos_ >= 512) {
      frame.assign(ring_.begin() + pos_ - 512, ring_.begin() + pos_);
    } else if (ring_wrapped_) {
      frame.assign(ring_.begin() + pos_ + 512, ring_.end());
      frame.insert(frame.end(), ring_.begin(), ring_.begin() + pos_);
    } else {
      frame.assign(ring_.begin(), ring_.begin() + pos_);
    }
    comb_[comb_index_] = Comb(frame, w_);
    comb_index_ = (comb_index_ + 1) % 8;
    if (comb_index_ == 0) comb_wrapped_ = true;

    const int q = path_index_;
    if (!comb_wrapped_ && pos_ == 128) {
      for (int j = 0; j < 128; ++j) score_[q][j] = comb_[q][j] * w_[j], link_[q][j] = 0;
      double sum = 0;
      for (const double v : score_[q]) sum += v;
      for (double& v : score_[q]) v /= sum + 8e-7;
    } else {
      PathStep(score_[(q + 7) % 8], comb_[q], score_[q], link_[q]);
    }
    path_index_ = (path_index_ + 1) % 8;
    if (path_index_ == 0) path_wrapped_ = true;
    const int steps = path_wrapped_ ? 7 : path_index_ - 1;

    int column = (path_index_ + 7) % 8;
    int best = MaxIndex(score_[column]);
    int earliest_changed = -1;
    // Walks back from the newest column's best period and rewrites the older ones. best stays
    // unclamped because it indexes link_; earliest_changed ends as the oldest column that moved by
    // more than 1.
    for (int s = 0;; ++s) {
      const double period = std::max(4, best);
      if (std::abs(period - periods_[column]) > 1) earliest_changed = column;
      periods_[column] = period;
      if (s == steps) break;
      best = link_[column][best];
      column = (column + 7) % 8;
    }
    if (earliest_changed >= 0) {
      // Scores build on earlier scores, so all from that block on are redone, up to the newest
      // value, which Push scores next.
      for (int m = 128 * earliest_changed; m != score_pos_; m = (m + 1) % 1024) ScoreStep(m, periods_[m / 128]);
    }
  }

  // Looks for the best predecessor between half and two periods back: for a period of 43, 22 to 86
  // positions. A back_ of -1 marks a value with no such past.
  void ScoreStep(int k, double x) {
    x = std::max(x, 4.0);
    const int lo = static_cast<int>(-2 * x);
    const int hi = static_cast<int>(Round(-x / 2));
    if (!score_wrapped_ && k + hi < 0) {
      cumulative_[k] = 0.1 * ring_[k], back_[k] = -1;
      return;
    }
    // skip keeps the distances right where the past does not reach back far enough: at k = 30 with
    // a period of 43 it is 56, and position 0 gets distance 30.
    int start = k + lo, skip = 0;
    if (start < 0) {
      if (score_wrapped_)
        start += 1024;
      else
        skip = -start, start = 0;
    }
    // Positions that the ring has already reused are no longer the past.
    if (score_wrapped_ && (score_pos_ - start + 1024) % 1024 < (k - start + 1024) % 1024) return;
    int end = k + hi;
    if (end < 0) end += 1024;
    int length = end - start + 1;
    if (length < 0) length += 1024;
    Doubles candidate(length);
    for (int i = 0; i < length; ++i) {
      candidate[i] = cumulative_[(start + i) % 1024] * Weight(scale_, Round(2 * x) - (skip + i), x);
    }
    cumulative_[k] = 0.9 * MaxValue(candidate) + 0.1 * ring_[k];
    back_[k] = (start + MaxIndex(candidate)) % 1024;
  }

  // t is the best score within the last period. After more than three periods without a beat the
  // count is dropped, and the next beat needs the newest value itself to be t.
  bool Decide(int r, double p) {
    const int w = static_cast<int>(p);
    if (score_pos_ - w < 0 && !score_wrapped_) return false;
    int t = r;
    for (int i = 1, at = r; i < w; ++i) {
      if (at == 0 && !score_wrapped_) break;
      at = (at + 1023) % 1024;
      if (cumulative_[at] > cumulative_[t]) t = at;
    }
    if (back_[t] == -1) return false;
    int& n = since_beat_;
    if (n > 3 * p) n = -1;
    if (n == -1) {
      if (t != r) return false;
      n = 0;
      return true;
    }
    n += 1;
    const int v = back_[t];
    // The midpoint between t and its predecessor around the ring: 10 and 990 give 1012. b becomes
    // whichever of the two lies on the last beat's side of it.
    const int m = t < v ? (t + v + 1024) / 2 % 1024 : (t + v) / 2;
    const int l = (r - n + 1024) % 1024;
    const bool before = (l < m && m - l <= 511) || l >= m + 512;
    const int b = before ? v : t;
    const int x = r + (b > r ? 1024 : 0);
    d_ = std::max(d_, ring_[b]);
    d_ = std::max(d_, ring_[l]);
    double reference = 0;
    // Tries offsets 0 to 7, then 8 to 22 by twos and 24 to 52 by fours. It is a beat now only if
    // no later offset scores higher; for values still to come, a share of the decaying peak d_
    // stands in.
    for (int round = 0, o = 0; round < 3; ++round) {
      for (int i = 0; i < 8; ++i, o += 1 << round) {
        const double base = o == 0 ? 0.1 * ring_[r] : 0.1 * d_ * history_weight_;
        const double g1 = Weight(scale_, std::max(0.01, static_cast<double>(x + o - b)), p);
        const double g2 = Weight(scale_, n + o, p);
        const double s = (base + 0.9 * g2 * cumulative_[l]) * (base + 0.9 * g1 * cumulative_[b]);
        if (o == 0)
          reference = s;
        else if (s > reference)
          return false;
      }
    }
    n = 0;
    return true;
  }

  double scale_, history_weight_;
  Doubles w_;
  Doubles ring_ = Doubles(1024, 0), cumulative_ = Doubles(1024, 0);
  std::vector<int> back_ = std::vector<int>(1024, 0);
  Doubles comb_[8], score_[8] = {Doubles(128, 0), Doubles(128, 0), Doubles(128, 0), Doubles(128, 0),
                                 Doubles(128, 0), Doubles(128, 0), Doubles(128, 0), Doubles(128, 0)};
  std::vector<int> link_[8] = {std::vector<int>(128, 0), std::vector<int>(128, 0), std::vector<int>(128, 0),
                               std::vector<int>(128, 0), std::vector<int>(128, 0), std::vector<int>(128, 0),
                               std::vector<int>(128, 0), std::vector<int>(128, 0)};
  double periods_[8];
  int pos_ = 0, comb_index_ = 0, path_index_ = 0, score_pos_ = 0, since_beat_ = -1;
  bool ring_wrapped_ = false, comb_wrapped_ = false, path_wrapped_ = false, score_wrapped_ = false;
  double d_ = 61318179.5;
};

/// The offline beats of a detection sequence, offset by the two values left out at its start.
inline std::vector<int32_t> OfflineBeats(Doubles values) {
  while (!values.empty() && values.back() <= 0) values.pop_back();
  if (values.size() <= 2) return {};
  const Doubles d(values.begin() + 2, values.end());
  const int length = static_cast<int>(d.size());

  const Doubles w = Rayleigh(5167 / 120.0);
  std::vector<Doubles> combs;
  // Two combs need 641 values. With fewer the periods stay 0, each value links to itself, and the
  // only beat is the last positive value.
  for (int i = 0; length >= 513 && i + 512 < length; i += 128) combs.push_back(Comb(Doubles(&d[i], &d[i] + 512), w));
  Doubles periods(length, 0);
  if (combs.size() >= 2) {
    const size_t k = combs.size();
    std::vector<Doubles> score(k, Doubles(128, 0));
    std::vector<std::vector<int>> link(k, std::vector<int>(128, 0));
    double sum = 0;
    for (int j = 0; j < 128; ++j) score[0][j] = w[j] * combs[0][j], sum += score[0][j];
    for (double& v : score[0]) v /= sum + 8e-7;
    for (size_t q = 1; q < k; ++q) PathStep(score[q - 1], combs[q], score[q], link[q]);
    std::vector<int> best(k);
    best[k - 1] = MaxIndex(score[k - 1]);
    for (size_t q = k - 1; q > 0; --q) best[q - 1] = link[q][best[q]];
    for (int i = 0; i < length; ++i) periods[i] = best[std::min<size_t>(i / 128, k - 1)];
  }

  Doubles cumulative(length, 0);
  std::vector<int> back(length, -1);
  for (int i = 0; i < length; ++i) {
    const int lo = static_cast<int>(-2 * periods[i]), hi = static_cast<int>(Round(-periods[i] / 2));
    Doubles candidate;
    for (int j = 0; j <= hi - lo; ++j) {
      const double weight = Weight(3, Round(2 * periods[i]) - j, periods[i]);
      candidate.push_back(i + lo + j >= 0 ? weight * cumulative[i + lo + j] : 0);
    }
    cumulative[i] = 0.1 * d[i] + 0.9 * MaxValue(candidate);
    back[i] = i + lo + MaxIndex(candidate);
  }
  const auto from = static_cast<unsigned>(length - periods.back());
  // The chain starts at the best score within the last period and is followed backwards, hence the
  // reversal below.
  int start =
      static_cast<int>(MaxIndex(Doubles(cumulative.begin() + from, cumulative.end())) + length - periods.back());
  if (start >= length) start = length - 1;
  std::vector<int32_t> chain = {start};
  while (back[chain.back()] > 0 && back[chain.back()] != chain.back()) chain.push_back(back[chain.back()]);
  std::vector<int32_t> beats(chain.rbegin(), chain.rend());
  for (int32_t& beat : beats) beat += 2;
  return beats;
}

}  // namespace test::reference
