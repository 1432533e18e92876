/*
 * Suppresses noise and leftover echo in a mono stream, 10 ms at a time, by scaling a windowed
 * spectrum and overlap-adding it back. Process runs the steps in a fixed order: the power spectrum
 * updates the noise estimate; a second signal, if given, updates the echo estimate and the
 * long-term floor; from these come gains for 24 bands, which are spread over the bins. Almost all
 * state is a running average over earlier frames, so one Stage serves one stream and its frames
 * must arrive in order.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

/// The noise and residual-echo suppressor written out plainly in single precision, step by step. Its transforms are
/// direct sums in double precision, rounded to single on the way out.
namespace test::reference {

using Floats = std::vector<float>;

// Added to powers so that divisions and logarithms stay finite in digital silence.
constexpr float kTiny = 1e-10f;

/// The exponential integral from x to infinity of e^-t / t, by its power series.
inline double E1(double x) {
  // After k turns `term` is (-x)^k / k!, which spares the factorials. x must be above 0 because of
  // the logarithm.
  double sum = 0, term = 1;
  for (int k = 1; k < 200; ++k) {
    term *= -x / k;
    sum += term / k;
  }
  return -0.57721566490153286 - std::log(x) - sum;
}

// Answers as a table with steps of 0.01 would: v = 0.237 becomes index 24 and is evaluated at
// 0.24. The clamp keeps the index between 1 and 512, and the last entry is exactly 1.
inline float LogSpectralTable(float v) {
  v = std::min(5.12f, std::max(0.01f, v));
  const int index = static_cast<int>(100 * v + 0.5f);
  return index == 512 ? 1.0f : static_cast<float>(std::exp(0.5 * E1(index / 100.0)));
}

// Both work on powers, so 20 dB is a factor of 100; amplitudes need a division by 20 instead.
inline float Db(float power) { return 10 * std::log10(power); }
inline float FromDb(float db) { return std::pow(10.0f, db / 10); }

class Stage {
 public:
  explicit Stage(int rate) : rate_(rate) {
    frame_ = rate / 100;
    fft_ = rate == 8000 ? 128 : rate == 16000 ? 256 : 512;
    bins_ = fft_ / 2 + 1;
    // The overlap of neighbouring frames: at 16000 Hz the frame is 160, the transform 256 and the
    // overlap 96 samples.
    d_ = fft_ - frame_;
    window_.resize(fft_);
    // A sine rise, a flat middle and a sine fall. The window is applied before the transform and
    // again after the inverse, and in the overlap the squares of fall and rise add up to 1, so
    // gains of 1 give the signal back.
    for (int i = 0; i < fft_; ++i) {
      if (i < d_)
        window_[i] = static_cast<float>(std::sin(std::numbers::pi * i / (2 * d_)));
      else if (i < frame_)
        window_[i] = 1;
      else
        window_[i] = static_cast<float>(std::sin(std::numbers::pi * (d_ - (i - frame_)) / (2 * d_)));
    }
    cos_.resize(fft_), sin_.resize(fft_);
    for (int i = 0; i < fft_; ++i) {
      cos_[i] = std::cos(2 * std::numbers::pi * i / fft_);
      sin_[i] = std::sin(2 * std::numbers::pi * i / fft_);
    }
    // The Bark bands: the last bin repeats the one before it.
    const auto bark = [](double f) {
      return 13.1 * std::atan(0.00074 * f) + 2.24 * std::atan(1.85e-8 * f * f) + 0.0001 * f;
    };
    const double spacing = bark(rate / 2.0) / 23;
    left_.resize(bins_), lw_.resize(bins_), rw_.resize(bins_);
    for (int k = 0; k < bins_; ++k) {
      const double position = bark(std::min(k, bins_ - 2) * static_cast<double>(rate) / (2 * (bins_ - 1))) / spacing;
      // A bin lies between two bands and is shared by distance: position 7.25 gives 0.75 to band 7
      // and 0.25 to band 8. The cap of 22 keeps left_ + 1 within the 24 bands.
      left_[k] = std::min(static_cast<int>(std::floor(position)), 22);
      rw_[k] = left_[k] == 22 && position >= 23 ? 1.0f : static_cast<float>(position - left_[k]);
      lw_[k] = 1 - rw_[k];
    }
    for (Floats* v : {&a1_, &a2_, &ola_}) v->assign(fft_, 0);
    for (Floats* v : {&prior_, &noise_, &s_, &level_, &se_, &residual_, &min1_, &tmp1_, &s2_, &min2_, &tmp2_}) {
      v->assign(bins_, 0);
    }
    excess_.assign(48, 0), sp_.assign(48, 0);
    floor_.assign(bins_, 100), runmin_.assign(bins_, 1e10f);
    band_prior_.assign(24, 0), band_power_.assign(24, 0);
  }

  // Has an effect at 16000 Hz only, since the curve in Process fits just the 129 bins of that
  // rate.
  void EnableEq() { eq_ = rate_ == 16000; }
  // For the next 50 frames that have a second signal, the residual echo is estimated with the
  // highest factor.
  void NotifyDelayChange() { delay_counter_ = 50; }
  bool echo_present() const { return echo_flag_; }

  /// Without `second` there is no echo reference.
  void Process(const int16_t* first, const int16_t* second, int16_t* out) {
    if (second) {
      float ef = 0, es = 0;
      for (int i = 0; i < frame_; ++i) {
        ef += static_cast<float>(first[i]) * first[i];
        const float sum = static_cast<float>(first[i]) + second[i];
        es += sum * sum;
      }
      first_energy_ = 0.7f * first_energy_ + 0.3f * ef;
      input_energy_ = 0.7f * input_energy_ + 0.3f * es;
      // How many dB more energy the sum of both signals has than the first alone; four times the
      // energy gives 6. LimitHighBand reads it.
      erg_ = Db(input_energy_ + kTiny) - Db(first_energy_ + kTiny);
    }
    ++frames_;
    Floats x = Analyse(first, a1_);
    const Floats p1 = Power(x);
    // This must come first: the echo estimate reads noise_, and UpdateFloor reads s_ as well as
    // the echo flag that EstimateResidualEcho sets.
    EstimateNoise(p1);
    if (second) {
      const Floats p2 = Power(Analyse(second, a2_));
      EstimateResidualEcho(p1, p2);
      UpdateFloor();
    }
    Floats gains = Gains(p1, second != nullptr);
    if (second) LimitHighBand(gains);
    Apply(gains, x);
    // Added after the gains, which would otherwise scale the noise down too.
    if (second) AddComfortNoise(gains, x);
    if (eq_) {
      Floats curve(bins_, 1);
      const float cut[64] = {0.9376f, 0.8830f, 0.8351f, 0.7929f, 0.7556f, 0.7224f, 0.6929f, 0.6665f, 0.6429f, 0.6217f,
                             0.6026f, 0.5854f, 0.5698f, 0.5557f, 0.5429f, 0.5312f, 0.5206f, 0.5109f, 0.5021f, 0.4940f,
                             0.4866f, 0.4798f, 0.4735f, 0.4678f, 0.4626f, 0.4577f, 0.4533f, 0.4492f, 0.4454f, 0.4419f,
                             0.4387f, 0.4357f, 0.4330f, 0.4304f, 0.4281f, 0.4259f, 0.4239f, 0.4221f, 0.4203f, 0.4187f,
                             0.4173f, 0.4159f, 0.4146f, 0.4134f, 0.4124f, 0.4113f, 0.4104f, 0.4095f, 0.4087f, 0.4080f,
                             0.4073f, 0.4066f, 0.4060f, 0.4055f, 0.4049f, 0.4045f, 0.4040f, 0.4036f, 0.4032f, 0.4028f,
                             0.4025f, 0.4022f, 0.4019f, 0.4016f};
      // Fills bins 65 to 128, from 4062.5 Hz up; the bins below keep a gain of 1.
      std::copy(cut, cut + 64, curve.begin() + 65);
      Apply(curve, x);
    }
    const Floats y = Inverse(x);
    for (int i = 0; i < fft_; ++i) ola_[i] += y[i] * window_[i];
    // Only the first frame_ samples are complete, as the next frame still adds to the rest. The
    // output therefore trails the input by d_ samples.
    for (int i = 0; i < frame_; ++i)
      out[i] = static_cast<int16_t>(std::clamp(std::trunc(ola_[i]), -32768.0f, 32767.0f));
    std::copy(ola_.begin() + frame_, ola_.end(), ola_.begin());
    std::fill(ola_.end() - frame_, ola_.end(), 0.0f);
  }

 private:
  /// The buffer ends with the new frame; the window goes over it, and the buffer moves on by a frame.
  Floats Analyse(const int16_t* samples, Floats& buffer) {
    std::copy(buffer.begin() + frame_, buffer.end(), buffer.begin());
    for (int i = 0; i < frame_; ++i) buffer[d_ + i] = samples[i];
    Floats windowed(fft_);
    for (int i = 0; i < fft_; ++i) windowed[i] = buffer[i] * window_[i];
    Floats out(fft_);
    for (int k = 0; k <= fft_ / 2; ++k) {
      double re = 0, im = 0;
      // The modulo uses the period of the tables. The sine is added with a plus sign here and in
      // Inverse, so the two agree.
      for (int j = 0; j < fft_; ++j) re += windowed[j] * cos_[j * k % fft_], im += windowed[j] * sin_[j * k % fft_];
      re *= 2.0 / fft_, im *= 2.0 / fft_;
      // Bins 0 and fft_ / 2 have no imaginary part, so they share the first two places and the
      // spectrum fits into fft_ floats.
      if (k == 0)
        out[0] = static_cast<float>(re);
      else if (k == fft_ / 2)
        out[1] = static_cast<float>(re);
      else
        out[2 * k] = static_cast<float>(re), out[2 * k + 1] = static_cast<float>(im);
    }
    return out;
  }

  Floats Inverse(const Floats& s) const {
    Floats out(fft_);
    for (int j = 0; j < fft_; ++j) {
      // The half belongs to the 2 / fft_ of Analyse: a constant signal of 1 has s[0] = 2 and comes
      // back as 1.
      double v = 0.5 * (s[0] + (j % 2 ? -s[1] : s[1]));
      for (int k = 1; k < fft_ / 2; ++k) v += s[2 * k] * cos_[j * k % fft_] + s[2 * k + 1] * sin_[j * k % fft_];
      out[j] = static_cast<float>(v);
    }
    return out;
  }

  Floats Power(const Floats& s) const {
    Floats p(bins_);
    p[0] = s[0] * s[0];
    p[bins_ - 1] = s[1] * s[1];
    for (int k = 1; k < bins_ - 1; ++k) p[k] = s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
    return p;
  }

  // The weights at both ends add up to 0.75 only. In EstimateNoise that cancels out where a masked
  // sum is divided by its weight.
  Floats SmoothOverFrequency(const Floats& v) const {
    Floats out(bins_);
    out[0] = 0.5f * v[0] + 0.25f * v[1];
    out[bins_ - 1] = 0.25f * v[bins_ - 2] + 0.5f * v[bins_ - 1];
    for (int k = 1; k < bins_ - 1; ++k) out[k] = 0.25f * v[k - 1] + 0.5f * v[k] + 0.25f * v[k + 1];
    return out;
  }

  // `minimum` covers the current sub-window and the one before it. When a window ends it restarts
  // from `temporary`, the minimum since the last end, so that it can rise again after the level
  // has gone up.
  static void TrackMinimum(const Floats& s, Floats& minimum, Floats& temporary, bool window_ended) {
    for (size_t k = 0; k < s.size(); ++k) {
      if (window_ended) {
        minimum[k] = std::min(temporary[k], s[k]);
        temporary[k] = s[k];
      } else {
        minimum[k] = std::min(minimum[k], s[k]);
        temporary[k] = std::min(temporary[k], s[k]);
      }
    }
  }

  void EstimateNoise(const Floats& p) {
    float total = 0;
    for (const float v : p) total += v;
    // While the first 29 frames are quiet, the noise is simply the current power. The first louder
    // frame starts the trackers for good, because estimates_ is then no longer 0.
    if (frames_ < 30 && estimates_ == 0 && total < 60000) {
      noise_ = p;
      return;
    }
    ++estimates_, ++sub_window_;
    const int v = estimates_ < 100 ? 30 : estimates_ < 500 ? 80 : estimates_ < 2000 ? 150 : 250;
    const bool ended = sub_window_ > v;
    const Floats sf = SmoothOverFrequency(p);
    const float keep = rate_ == 32000 ? 0.9f : 0.95f;
    if (estimates_ < 5) {
      noise_ = level_ = p;
      s_ = s2_ = min1_ = tmp1_ = min2_ = tmp2_ = sf;
    } else {
      for (int k = 0; k < bins_; ++k) s_[k] = keep * s_[k] + (1 - keep) * sf[k];
    }
    TrackMinimum(s_, min1_, tmp1_, ended);
    Floats indicator(bins_), masked(bins_);
    for (int k = 0; k < bins_; ++k) {
      // Marks bins close enough to their minimum to count as noise; only these enter the second
      // smoothing, which keeps peaks out of min2_.
      indicator[k] = s_[k] < 2.7722f * min1_[k] && p[k] < 7.636f * min1_[k] ? 1.0f : 0.0f;
      masked[k] = indicator[k] * p[k];
    }
    const Floats weight = SmoothOverFrequency(indicator), sum = SmoothOverFrequency(masked);
    for (int k = 0; k < bins_; ++k) {
      // If neither the bin nor a neighbour is marked, the old value is kept, which also avoids
      // dividing by 0.
      const float sf2 = weight[k] == 0 ? s2_[k] : sum[k] / weight[k];
      s2_[k] = keep * s2_[k] + (1 - keep) * sf2;
    }
    TrackMinimum(s2_, min2_, tmp2_, ended);
    if (ended) sub_window_ = 0;
    for (int k = 0; k < bins_; ++k) {
      // Measured against the noise of the previous frame, so it has to be read before noise_ is
      // overwritten below.
      const float gamma = p[k] / (noise_[k] + kTiny);
      prior_[k] = std::max(0.9f * prior_[k] + 0.1f * std::max(gamma - 1, 0.0f), 0.01f);
      const float gamma_min = p[k] / (1.66f * min2_[k] + kTiny);
      const float zeta = s_[k] / (1.66f * min2_[k] + kTiny);
      float presence = 0;
      if (gamma_min >= 3 || zeta >= 1.67f) {
        presence = 1;
      } else if (gamma_min > 1 && gamma_min < 3 && zeta < 1.67f) {
        const float q = (3 - gamma_min) / 2;
        // Between the two limits the presence grows smoothly: gamma_min = 2 gives q = 0.5, and
        // with a prior of 1 and gamma of 2 the result is about 0.58.
        presence = (1 - q) / ((1 - q) + q * (1 + prior_[k]) * std::exp(-gamma * prior_[k] / (1 + prior_[k])));
      }
      // With presence 1 the factor is 1 and the level stands still, so speech does not raise the
      // noise estimate; with presence 0 the level takes in 15% of the new power.
      const float a = 0.85f + 0.15f * presence;
      level_[k] = (1 - a) * p[k] + a * level_[k];
      noise_[k] = 1.4f * level_[k];
    }
  }

  void EstimateResidualEcho(const Floats& p1, const Floats& p2) {
    Floats d(bins_);
    for (int k = 0; k < bins_; ++k) {
      se_[k] = std::min(0.98f * se_[k] + 0.02f * p2[k], p1[k]);
      d[k] = std::max(p2[k], se_[k]);
    }
    float t = 0, s = 0, n = 0;
    for (int k = 0; k < 48; ++k) {
      const float r = std::min(p1[k] / (d[k] + kTiny), 64.0f);
      // Only power beyond 64 times d counts as excess: p1 = 1000 with d = 10 leaves 360, while
      // with d = 20 nothing is left.
      excess_[k] = 0.95f * excess_[k] + 0.05f * (p1[k] - r * d[k]);
      sp_[k] = 0.95f * sp_[k] + 0.05f * p1[k];
      const float ratio = excess_[k] / (sp_[k] + kTiny);
      t += p1[k], s += p1[k] * ratio, n += noise_[k];
    }
    error_energy_ = 0.9f * error_energy_ + 0.1f * t;
    speech_energy_ = 0.9f * speech_energy_ + 0.1f * s;
    noise_energy_ = 0.9f * noise_energy_ + 0.1f * n;
    const float r = speech_energy_ / (error_energy_ + kTiny);
    // The smaller the share of excess power, the more echo is assumed: r = 0.1 gives about 3.98, r
    // = 0.05 about 11.2, and r = 0.01 hits the cap of 64.
    float k_factor = std::clamp(std::pow(10.0f, (-15 * std::log10(std::max(r, kTiny)) - 9) / 10), 2.0f, 64.0f);
    if (r > 0.1f && speech_energy_ / std::max(noise_energy_, 48000.0f) > 43) k_factor = std::min(k_factor, 4.0f);
    // Stands after the other rules so that a recent delay change overrides them.
    if (delay_counter_ != 0) --delay_counter_, k_factor = 64;
    echo_flag_ = k_factor > 4;
    // The inner minimum keeps the residual echo from exceeding the power that is there.
    for (int k = 0; k < bins_; ++k) residual_[k] = d[k] * std::min(k_factor, p1[k] / (d[k] + kTiny));
  }

  void UpdateFloor() {
    // Frames flagged as echo do not count towards the next refresh.
    if (!echo_flag_) ++floor_counter_;
    if (floor_counter_ > (estimates_ < 100 ? 30 : estimates_ < 500 ? 300 : 1000)) {
      // The only place where the floor can rise: it moves a tenth of the way to the minimum since
      // the last refresh. Below, it only falls.
      for (int k = 0; k < bins_; ++k) floor_[k] = 0.9f * floor_[k] + 0.1f * runmin_[k];
      runmin_ = s_;
      floor_counter_ = 0;
    }
    for (int k = 0; k < bins_; ++k) {
      if (s_[k] < floor_[k]) floor_[k] = 0.9f * floor_[k] + 0.1f * s_[k];
      if (s_[k] < runmin_[k]) runmin_[k] = s_[k];
    }
  }

  Floats ToBands(const Floats& v) const {
    Floats bands(24, 0);
    // The two weights of a bin add up to 1, so the bands hold the same total power as the bins.
    for (int k = 0; k < bins_; ++k) bands[left_[k]] += lw_[k] * v[k], bands[left_[k] + 1] += rw_[k] * v[k];
    return bands;
  }

  Floats Gains(const Floats& p1, bool reference) {
    const Floats pb = ToBands(p1), nb = ToBands(noise_), fb = ToBands(floor_);
    const Floats eb = reference ? ToBands(residual_) : Floats(24, 0);
    const auto mean = [](const Floats& v) {
      float sum = 0;
      for (const float x : v) sum += x;
      return sum / 24;
    };
    if (reference) {
      mean_noise_ = 0.9f * mean_noise_ + 0.1f * mean(nb);
      mean_power_ = 0.9f * mean_power_ + 0.1f * mean(band_power_);
      // Settles at -70 dB, or at -30 dB while the earlier output power is more than 64 times the
      // noise.
      echo_level_ = 0.9f * echo_level_ - (mean_power_ / std::max(mean_noise_, 3000.0f) <= 64 ? 7 : 3);
    }
    const float echo_floor = FromDb(std::trunc(echo_level_)), noise_floor = FromDb(std::trunc(noise_level_));
    Floats floors(24), prior(24), v(24);
    float squares = 0;
    for (int b = 0; b < 24; ++b) {
      // The mean of both floors weighted by echo and noise power, turned into an amplitude.
      // Without echo it is about 0.1, from -20 dB.
      floors[b] = std::sqrt((echo_floor * 5 * eb[b] + noise_floor * fb[b]) / (5 * eb[b] + fb[b] + kTiny));
      squares += floors[b] * floors[b];
    }
    const float floor_level = Db((kTiny + squares) / 24) + 3;
    for (int b = 0; b < 24; ++b) {
      const float t = eb[b] + nb[b];
      const float post = std::max(pb[b] / (t + kTiny), 1.0f);
      const float old = band_power_[b];
      const float g = 0.1f + 0.6f * old / (old + t + kTiny);
      // Mixes the output power of the previous frame with the present excess. The weight g runs
      // from 0.1 after silence to nearly 0.7 after a loud band.
      prior[b] = (1 - g) * old / (t + kTiny) + g * (post - 1);
      v[b] = prior[b] * post / (prior[b] + 1);
      band_prior_[b] = 0.7f * band_prior_[b] + 0.3f * prior[b];
    }
    const float frame_prior = mean(band_prior_);
    const float z = frame_prior > 0 ? Db(frame_prior) : -100;
    // With all floors at 0.1, floor_level is -17 and the tracker settles at -7.
    tracker_ = 0.7f * tracker_ + 0.3f * (floor_level + 10);
    // How likely the whole frame is speech. With the tracker at -7, z = -6 gives 0.55, z = -7
    // gives 0.1 and anything above -5 gives 1.
    float m = 1;
    if (z <= tracker_)
      m = 0.1f;
    else if (z <= -5)
      m = 0.1f + 0.9f * (z - tracker_) / (-5 - tracker_);
    Floats g(24);
    int open = 0;
    for (int b = 0; b < 24; ++b) {
      const float q = std::min(1 - m, 0.998f);
      // A frame with m = 0.1 has q = 0.9, so its presence is 0 and every band drops to its floor.
      const float presence = q >= 0.9f ? 0 : (1 - q) / ((1 - q) + q * (1 + prior[b]) * std::exp(-v[b]));
      g[b] = (1 - presence) * floors[b] + presence * LogSpectralTable(v[b]) * prior[b] / (prior[b] + 1);
      g[b] = std::min(std::max(g[b], floors[b]), 1.0f);
      band_power_[b] = g[b] * g[b] * pb[b];
      open += g[b] >= 0.1f;
    }
    // With an echo reference, one or two open bands are not taken for speech and all bands close.
    // band_power_ keeps the values from before this step.
    if (open < 3 && reference) g = floors;
    Floats gains(bins_);
    for (int k = 0; k < bins_; ++k) gains[k] = g[left_[k]] * lw_[k] + g[left_[k] + 1] * rw_[k];
    return gains;
  }

  // The mean gain of the low bins caps all bins above them, either when erg_ is high or when the
  // low bins are themselves cut by more than 25 dB.
  void LimitHighBand(Floats& gains) const {
    const int from = rate_ == 32000 ? 2 : 0, to = rate_ == 32000 ? 16 : 12;
    float sum = 0;
    for (int k = from; k < to; ++k) sum += gains[k];
    const float mean = sum / (to - from);
    if (erg_ > 3.5f || mean < 0.0562f) {
      for (int k = to; k < bins_; ++k) gains[k] = std::min(gains[k], mean);
    }
  }

  void Apply(const Floats& gains, Floats& x) const {
    // Bin 0 is always removed, whatever its gain; the last bin sits in x[1].
    x[0] = 0;
    x[1] *= gains[bins_ - 1];
    for (int k = 1; k < bins_ - 1; ++k) x[2 * k] *= gains[k], x[2 * k + 1] *= gains[k];
  }

  void AddComfortNoise(const Floats& gains, Floats& x) {
    const float a = std::pow(10.0f, std::trunc(noise_level_) / 20);
    for (int k = 1; k < bins_ - 1; ++k) {
      // The seed carries on from frame to frame, so the same calls give the same noise. Its top 7
      // bits choose the phase.
      seed_ = (seed_ * 69069 + 1) & 0x7FFFFFFF;
      const uint32_t index = seed_ >> 24;
      const float amplitude = 0.5f * std::sqrt(floor_[k]);
      // Noise fills only what the gain took away below a = 0.1: a gain of 0.04 leaves 0.06, a gain
      // of 0.1 or more adds none.
      const float open = std::max(a - gains[k], 0.0f);
      x[2 * k] += amplitude * static_cast<float>(std::cos(2 * std::numbers::pi * index / 127)) * open;
      x[2 * k + 1] += -amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * index / 127)) * open;
    }
  }

  int rate_, frame_, fft_, bins_, d_;
  Floats window_;
  std::vector<double> cos_, sin_;
  std::vector<int> left_;
  Floats lw_, rw_;
  Floats a1_, a2_, ola_;
  Floats prior_, noise_, s_, level_, se_, residual_, min1_, tmp1_, s2_, min2_, tmp2_;
  Floats excess_, sp_, floor_, runmin_, band_prior_, band_power_;
  // frames_ counts every frame, estimates_ only those that reached the trackers; the latter sets
  // how long the minimum windows and floor refreshes last.
  int frames_ = 0, estimates_ = 0, sub_window_ = 0, floor_counter_ = 0, delay_counter_ = 0;
  float first_energy_ = 0, input_energy_ = 0, erg_ = 0;
  float error_energy_ = 0, speech_energy_ = 0, noise_energy_ = 0;
  float mean_noise_ = 0, mean_power_ = 0;
  float echo_level_ = -70, noise_level_ = -20, tracker_ = -10;
  uint32_t seed_ = 0;
  bool echo_flag_ = false, eq_ = false;
};

}  // namespace test::reference
