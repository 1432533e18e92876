/*
 * Takes an estimated echo of one signal out of another, block by block, while learning the
 * estimate. Filter::Process turns the latest two blocks of the far signal into a spectrum with
 * Transform, sums six weighted past spectra into an echo, and corrects the weights with the error
 * spectrum that the call before left in E_. UpdateRates then sets the step sizes for the next
 * call, so the blocks must come in order. At and Put hide the packed layout.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

/// The adaptive echo filter written out plainly in single precision, step by step. Its transforms are direct sums in
/// double precision, rounded to single on the way out.
namespace test::reference {

using Floats = std::vector<float>;

/// The packed real transform of n values, scaled by 1 / n: the real parts of bins 0 and n / 2, then both parts of
/// every other bin, the imaginary parts summing sines.
class Transform {
 public:
  explicit Transform(int n) : n_(n), cos_(n), sin_(n) {
    for (int i = 0; i < n; ++i) {
      cos_[i] = std::cos(2 * std::numbers::pi * i / n);
      sin_[i] = std::sin(2 * std::numbers::pi * i / n);
    }
  }

  Floats Forward(const Floats& a) const {
    Floats out(n_);
    for (int k = 0; k <= n_ / 2; ++k) {
      double re = 0, im = 0;
      for (int j = 0; j < n_; ++j) {
        re += a[j] * cos_[j * k % n_];
        im += a[j] * sin_[j * k % n_];
      }
      re /= n_, im /= n_;
      if (k == 0) out[0] = static_cast<float>(re);
      if (k == n_ / 2) out[1] = static_cast<float>(re);
      if (k > 0 && k < n_ / 2) out[2 * k] = static_cast<float>(re), out[2 * k + 1] = static_cast<float>(im);
    }
    return out;
  }

  /// Undoes Forward.
  Floats Inverse(const Floats& s) const {
    Floats out(n_);
    for (int j = 0; j < n_; ++j) {
      // Bins above n / 2 mirror those below and are not stored, hence the factor 2 in the loop;
      // bins 0 and n / 2 have no twin and count once, the latter with alternating sign.
      double v = s[0] + (j % 2 ? -s[1] : s[1]);
      for (int k = 1; k < n_ / 2; ++k) v += 2.0 * (s[2 * k] * cos_[j * k % n_] + s[2 * k + 1] * sin_[j * k % n_]);
      out[j] = static_cast<float>(v);
    }
    return out;
  }

 private:
  int n_;
  std::vector<double> cos_, sin_;
};

/// Bins 0 to n / 2 of a packed spectrum.
struct Bin {
  float re, im;
};
inline Bin At(const Floats& s, int k, int n) {
  if (k == 0) return {s[0], 0};
  if (k == n / 2) return {s[1], 0};
  return {s[2 * k], s[2 * k + 1]};
}
inline void Put(Floats& s, int k, int n, Bin b) {
  if (k == 0)
    s[0] = b.re;
  else if (k == n / 2)
    s[1] = b.re;
  else
    s[2 * k] = b.re, s[2 * k + 1] = b.im;
}

class Filter {
 public:
  Filter(int n, int rate) : n_(n), l_(2 * n), rate_(rate), dft_(2 * n) {
    window_.resize(l_);
    for (int k = 0; k < l_; ++k) window_[k] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / l_));
    far_power_.assign(n + 1, 0);
    Reset();
  }

  /// Sets one value of block `block`'s weights, as a fault in memory would.
  void SetWeight(int block, int index, float value) { W_[block][index] = value; }

  // Each pointer spans n_ samples. `first` gets d without the echo and `second` what was taken
  // away; d is read again after `first` is written, so the two must not share memory.
  void Process(const int16_t* d, const int16_t* f, int16_t* first, int16_t* second) {
    ++frames_;
    Floats input(n_);
    for (int i = 0; i < n_; ++i) input[i] = d[i] - 0.9f * near_memory_, near_memory_ = d[i];
    for (int i = 0; i < n_; ++i) x_[i] = x_[n_ + i];
    for (int i = 0; i < n_; ++i) x_[n_ + i] = f[i] - 0.9f * far_memory_, far_memory_ = f[i];
    for (int j = kM; j > 0; --j) X_[j] = X_[j - 1];
    X_[0] = dft_.Forward(x_);

    const Floats y1 = Echo();
    Floats e1(n_);
    float sff = 0;
    for (int i = 0; i < n_; ++i) e1[i] = input[i] - y1[n_ + i], sff += e1[i] * e1[i];

    // Shares the step among the blocks by the size of their weights. A tenth of the largest keeps
    // a block of small weights learning, and since total starts at 1 the shares add up to just
    // under 0.99.
    if (adapted_) {
      float n[kM], largest = 1, total = 1;
      for (int j = 0; j < kM; ++j) {
        float sum = 0;
        for (const float w : W_[j]) sum += w * w;
        n[j] = std::sqrt(1 + sum);
        largest = std::max(largest, n[j]);
      }
      for (int j = 0; j < kM; ++j) total += n[j] + 0.1f * largest;
      for (int j = 0; j < kM; ++j) prop_[j] = 0.99f * (n[j] + 0.1f * largest) / total;
    }
    for (int j = kM - 1; j >= 0; --j) {
      for (int k = 0; k <= n_; ++k) {
        // X_ has moved on by one since E_ was computed, so X_[j + 1] is the spectrum that weights
        // j met then. This is why X_ holds kM + 1 spectra.
        const Bin x = At(X_[j + 1], k, l_), e = At(E_, k, l_), w = At(W_[j], k, l_);
        const float rate = step_[k] * prop_[j];
        // conj(x) e
        Put(W_[j], k, l_, {w.re + rate * (x.re * e.re + x.im * e.im), w.im + rate * (x.re * e.im - x.im * e.re)});
      }
    }
    for (int j = 0; j < kM; ++j) {
      // Cutting the weights back to n_ taps keeps the product of spectra from wrapping into the
      // half that is used. Block 0 is cut in each call, the other five in turn: frame 7 takes
      // block 7 % 5 + 1 = 3.
      if (j != 0 && j != frames_ % (kM - 1) + 1) continue;
      Floats w = dft_.Inverse(W_[j]);
      std::fill(w.begin() + n_, w.end(), 0.0f);
      W_[j] = dft_.Forward(w);
    }

    const Floats y2 = Echo();
    Floats e2(n_), echo(n_);
    float see = 0;
    for (int i = 0; i < n_; ++i) echo[i] = y2[n_ + i], e2[i] = input[i] - echo[i], see += e2[i] * e2[i];

    for (int i = 0; i < n_; ++i) {
      // The two window halves add up to 1, so the block fades from the echo of the old weights to
      // that of the new without a step.
      const float blended = window_[i] * y2[n_ + i] + window_[n_ + i] * y1[n_ + i];
      const float o = input[i] - blended + 0.9f * out_memory_;
      out_memory_ = o;
      first[i] = static_cast<int16_t>(std::clamp(std::trunc(o), -32768.0f, 32767.0f));
      second[i] = static_cast<int16_t>(std::clamp(d[i] - first[i], -32768, 32767));
    }

    E_ = dft_.Forward(Padded(e2));
    const Floats Y = dft_.Forward(Padded(echo));
    Floats rf(n_ + 1), yf(n_ + 1);
    for (int k = 0; k <= n_; ++k) {
      const Bin e = At(E_, k, l_), y = At(Y, k, l_);
      rf[k] = e.re * e.re + e.im * e.im;
      yf[k] = y.re * y.re + y.im * y.im;
    }
    float sey = 0, syy = 0, sdd = 0, sxx = 0;
    for (int i = 0; i < n_; ++i) {
      sey += e2[i] * echo[i], syy += echo[i] * echo[i], sdd += input[i] * input[i], sxx += x_[n_ + i] * x_[n_ + i];
    }

    const float l = static_cast<float>(l_);
    // An error far too loud after the update counts 2, one before it counts 1, and a block with
    // neither clears the count. At 50, such as 25 blocks in a row of the first kind, the filter
    // starts afresh.
    if (syy < 0 || sxx < 0 || see < 0 || (see > l * 1e9f && see > 10 * (l + sdd))) {
      failures_ += 2;
    } else if (sff > 10000 * l + sdd && sff > 100 * (l + sdd)) {
      failures_ += 1;
    } else {
      failures_ = 0;
    }
    if (failures_ >= 50) return Reset();
    UpdateRates(rf, yf, see, syy, sxx, sey);
  }

 private:
  static constexpr int kM = 6;

  Floats Padded(const Floats& v) const {
    Floats out(l_, 0.0f);
    std::copy(v.begin(), v.end(), out.begin() + n_);
    return out;
  }

  // Callers use the result from n_ on; the first half is spoilt by the wrap of the circular
  // product.
  Floats Echo() const {
    Floats sum(l_, 0.0f);
    for (int j = 0; j < kM; ++j) {
      for (int k = 0; k <= n_; ++k) {
        const Bin x = At(X_[j], k, l_), w = At(W_[j], k, l_), s = At(sum, k, l_);
        Put(sum, k, l_, {s.re + (x.re * w.re - x.im * w.im), s.im + (x.re * w.im + x.im * w.re)});
      }
    }
    return dft_.Inverse(sum);
  }

  void UpdateRates(const Floats& rf, const Floats& yf, float see, float syy, float sxx, float sey) {
    const float spectral = static_cast<float>(n_) / rate_;
    const float beta0 = 2.0f * n_ / rate_, beta_max = 0.5f * n_ / rate_;
    const float share = 0.35f / kM;
    for (int k = 0; k <= n_; ++k) {
      const Bin x = At(X_[0], k, l_);
      // The added 1 keeps the divisor of the step above 0: in silence the value climbs towards 6 /
      // 0.35, about 17.
      far_power_[k] = share * (x.re * x.re + x.im * x.im) + (1 - share) * far_power_[k] + 1;
    }
    see = std::max(see, 100.0f * l_);
    float pey = 1, pyy = 1;
    for (int k = n_; k >= 0; --k) {
      // Both differences need the averages from before this block, so eh_ and yh_ are updated
      // after them.
      const float de = rf[k] - eh_[k], dy = yf[k] - yh_[k];
      pey += de * dy;
      pyy += dy * dy;
      eh_[k] = (1 - spectral) * eh_[k] + spectral * rf[k];
      yh_[k] = (1 - spectral) * yh_[k] + spectral * yf[k];
    }
    pyy = std::sqrt(pyy);
    pey = pey / pyy;
    // With no echo alpha is 0 and both averages stand still. With n_ = 160 at 16000 Hz, beta0 is
    // 0.02 and beta_max 0.005: an echo a tenth as strong as the error gives 0.002, an equal one is
    // held at 0.005.
    const float alpha = std::min(beta_max * see, beta0 * syy) / see;
    smooth_pey_ = alpha * pey + (1 - alpha) * smooth_pey_;
    smooth_pyy_ = (1 - alpha) * smooth_pyy_ + alpha * pyy;
    smooth_pyy_ = std::max(smooth_pyy_, 1.0f);
    smooth_pey_ = std::clamp(smooth_pey_, 0.005f * smooth_pyy_, smooth_pyy_);
    // In effect the slope of changes in error power against changes in echo power, kept between
    // 0.005 and 1: an estimate of how much echo still gets through.
    const float leak = smooth_pey_ / smooth_pyy_;
    const float rer = std::min(std::max(sey * sey / (see * syy + 1), (3 * leak * syy + 0.0002f * sxx) / see), 0.3f);
    if (!adapted_ && sum_ > kM && leak * syy > 0.03f * syy) adapted_ = true;
    if (frames_ < 250) adapted_ = false;
    for (int k = 0; k <= n_; ++k) {
      if (adapted_) {
        const float e = rf[k] + 1;
        const float r = std::min(leak * yf[k], 0.3f * e);
        step_[k] = (0.7f * r + 0.3f * rer * e) / ((far_power_[k] + 10) * e);
      } else {
        // Up to 16000 Hz the division among kM blocks is made here, and Reset sets prop_ to 0.9;
        // above that prop_ starts at 1 / kM instead. The two conditions must stay in step.
        step_[k] = 0.9f / ((rate_ > 16000 ? 1 : kM) * far_power_[k] + 10);
      }
    }
    if (!adapted_) sum_ += 0.9f;
  }

  // far_power_ and frames_ are left alone, so a filter reset after frame 250 does not wait that
  // long again before adapted_ can be set.
  void Reset() {
    failures_ = 0;
    for (auto& w : W_) w.assign(l_, 0);
    for (auto& x : X_) x.assign(l_, 0);
    E_.assign(l_, 0);
    x_.assign(l_, 0);
    step_.assign(n_ + 1, 1);
    eh_.assign(n_ + 1, 0);
    yh_.assign(n_ + 1, 0);
    near_memory_ = far_memory_ = out_memory_ = 0;
    adapted_ = false;
    sum_ = 0;
    smooth_pey_ = smooth_pyy_ = 1;
    prop_.fill(rate_ > 16000 ? 1.0f / kM : 0.9f);
  }

  int n_, l_, rate_;
  Transform dft_;
  Floats window_, far_power_;
  Floats W_[kM], X_[kM + 1], E_, x_, step_, eh_, yh_;
  std::array<float, kM> prop_{};
  float near_memory_ = 0, far_memory_ = 0, out_memory_ = 0;
  float sum_ = 0, smooth_pey_ = 1, smooth_pyy_ = 1;
  bool adapted_ = false;
  int failures_ = 0;
  int64_t frames_ = 0;
};

}  // namespace test::reference
