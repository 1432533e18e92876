/*
 * Runs in-place radix-2 Fourier transforms on 16-bit data, wrappers for real signals, and a split
 * and join of two bands through all-pass filters. Both directions share the loop in Stages and
 * differ in the butterfly object handed to it, which sets scaling and rounding. The transforms
 * take bit-reversed input, so the real wrappers call BitReverse first. Filter history lives in
 * Cascade objects local to QmfAnalysis and QmfSynthesis, so nothing carries over between calls.
 */
#include "support/fixed_transforms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace test::reference {
namespace {

// Keeps the low 16 bits, so 32768 wraps to -32768, where Saturate16 would stop at 32767.
int16_t W16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF)); }
int32_t W32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFF)); }
int16_t Saturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

/// Entry k: 32767 sin(2 pi k / 1024), truncated. Only the first quarter comes from the library's sine, away from its
/// ends: there every value lies at least a hundredth from a whole number, so that no library's rounding can move an
/// entry; the rest follows from the sine's symmetries, which truncation towards zero keeps.
const std::array<int32_t, 1024>& SineTable() {
  static const auto table = [] {
    std::array<int32_t, 1024> t{};
    for (int k = 1; k < 256; ++k) {
      t[k] = static_cast<int32_t>(std::trunc(32767 * std::sin(2 * std::numbers::pi * k / 1024)));
    }
    t[256] = 32767;
    for (int k = 257; k <= 512; ++k) t[k] = t[512 - k];
    for (int k = 513; k < 1024; ++k) t[k] = -t[k - 512];
    return t;
  }();
  return table;
}

int Reversed(int index, int order) {
  int r = 0;
  for (int bit = 0; bit < order; ++bit) r |= ((index >> bit) & 1) << (order - 1 - bit);
  return r;
}

int32_t MaxAbs(const ComplexPcm& data) {
  int32_t m = -1;
  for (const int16_t v : data) m = std::max(m, std::min<int32_t>(std::abs(int32_t{v}), 32767));
  return m;
}

/// One pass over the stages; `shift_for_stage` gives a stage's right shift, or -1 for the forward halving.
template <typename Butterfly>
void Stages(ComplexPcm& data, int order, int sign, Butterfly butterfly) {
  const auto& table = SineTable();
  const int n = 1 << order;
  // The table holds a full turn in 1024 entries and l << k stays 512, so j covers half a turn: at
  // l = 2, m = 1 it is 256, where wr is 0 and wi is 32767 in size. An order above 10 would take k
  // below zero.
  for (int l = 1, k = 9; l < n; l <<= 1, --k) {
    // The shift is settled from the whole block before the stage overwrites any of it, so all
    // values of a stage share one scale.
    const int shift = butterfly.BeginStage(data);
    for (int m = 0; m < l; ++m) {
      const int j = m << k;
      const int32_t wr = table[j + 256];
      const int32_t wi = sign * table[j];
      for (int i = m; i < n; i += 2 * l) {
        const int a = 2 * i, b = 2 * (i + l);
        const int32_t re1 = data[a], im1 = data[a + 1], re2 = data[b], im2 = data[b + 1];
        const auto [first_re, second_re, first_im, second_im] = butterfly(wr, wi, re1, im1, re2, im2, shift);
        data[a] = first_re, data[b] = second_re, data[a + 1] = first_im, data[b + 1] = second_im;
      }
    }
  }
}

struct Outputs {
  int16_t first_re, second_re, first_im, second_im;
};

struct ForwardButterfly {
  int mode;
  int BeginStage(const ComplexPcm&) const { return 1; }
  Outputs operator()(int32_t wr, int32_t wi, int32_t re1, int32_t im1, int32_t re2, int32_t im2, int) const {
    if (mode == 0) {
      const int32_t tr = (wr * re2 - wi * im2) >> 15;
      const int32_t ti = (wr * im2 + wi * re2) >> 15;
      return {W16((re1 + tr) >> 1), W16((re1 - tr) >> 1), W16((im1 + ti) >> 1), W16((im1 - ti) >> 1)};
    }
    // Keeps 14 fractional bits until the final rounding, where mode 0 truncates twice. With wr
    // 32767, wi 0, re1 100 and re2 50, first_re is 75 here and 74 in mode 0.
    const int32_t tr = (wr * re2 - wi * im2 + 1) >> 1;
    const int32_t ti = (wr * im2 + wi * re2 + 1) >> 1;
    return {W16(((re1 << 14) + tr + 16384) >> 15), W16(((re1 << 14) - tr + 16384) >> 15),
            W16(((im1 << 14) + ti + 16384) >> 15), W16(((im1 << 14) - ti + 16384) >> 15)};
  }
};

struct InverseButterfly {
  int mode;
  int* total;
  int BeginStage(const ComplexPcm& data) const {
    const int32_t m = MaxAbs(data);
    // The comparisons are strict: a peak of 13573 gives no shift, 13574 gives one and 27147 gives
    // two. A stage can grow a component by up to 1 + sqrt(2), hence the headroom.
    const int shift = (m > kInverseScaleSteps[0] ? 1 : 0) + (m > kInverseScaleSteps[1] ? 1 : 0);
    *total += shift;
    return shift;
  }
  Outputs operator()(int32_t wr, int32_t wi, int32_t re1, int32_t im1, int32_t re2, int32_t im2, int shift) const {
    if (mode == 0) {
      const int32_t tr = (wr * re2 - wi * im2) >> 15;
      const int32_t ti = (wr * im2 + wi * re2) >> 15;
      return {W16((re1 + tr) >> shift), W16((re1 - tr) >> shift), W16((im1 + ti) >> shift), W16((im1 - ti) >> shift)};
    }
    const int32_t tr = (wr * re2 - wi * im2 + 1) >> 1;
    const int32_t ti = (wr * im2 + wi * re2 + 1) >> 1;
    // Half of the divisor 2^(shift + 14), so that the result rounds to nearest at each possible
    // shift.
    const int32_t round = 8192 << shift;
    return {W16(((re1 << 14) + tr + round) >> (shift + 14)), W16(((re1 << 14) - tr + round) >> (shift + 14)),
            W16(((im1 << 14) + ti + round) >> (shift + 14)), W16(((im1 << 14) - ti + round) >> (shift + 14))};
  }
};

/// One first-order all-pass section y = x[-1] + a (x - y[-1]), with a in 1/65536.
class Section {
 public:
  explicit Section(int64_t a) : a_(a) {}
  int32_t operator()(int32_t x) {
    const int32_t d = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} - last_out_, INT32_MIN, INT32_MAX));
    // The two halves together give d * a / 65536 rounded down: for d = -1 and a = 6418 they are
    // -6418 and 6417, so the product is -1.
    const int64_t product = int64_t{d >> 16} * a_ + ((int64_t{d & 0xFFFF} * a_) >> 16);
    last_out_ = W32(last_in_ + product);
    last_in_ = x;
    return last_out_;
  }

 private:
  int64_t a_;
  int32_t last_in_ = 0, last_out_ = 0;
};

class Cascade {
 public:
  explicit Cascade(std::array<int64_t, 3> a) : sections_{Section(a[0]), Section(a[1]), Section(a[2])} {}
  int32_t operator()(int32_t x) { return sections_[2](sections_[1](sections_[0](x))); }

 private:
  std::array<Section, 3> sections_;
};

// Analysis sends odd-indexed samples through set 1 and even-indexed ones through set 2. Synthesis
// crosses them over, so both streams pass both sets and end with the same phase response.
constexpr std::array<int64_t, 3> kQmfSet1 = {6418, 36982, 57261};
constexpr std::array<int64_t, 3> kQmfSet2 = {21333, 49062, 63010};

}  // namespace

void BitReverse(ComplexPcm& data, int order) {
  for (int i = 0; i < (1 << order); ++i) {
    const int r = Reversed(i, order);
    // Reversal is its own inverse, so without this test each pair would be swapped twice and end
    // where it began.
    if (i < r) {
      std::swap(data[2 * i], data[2 * r]);
      std::swap(data[2 * i + 1], data[2 * r + 1]);
    }
  }
}

void Fft(ComplexPcm& data, int order, int mode) { Stages(data, order, -1, ForwardButterfly{mode}); }

int InverseFft(ComplexPcm& data, int order, int mode) {
  int total = 0;
  Stages(data, order, 1, InverseButterfly{mode, &total});
  return total;
}

std::vector<int16_t> RealFftForward(const std::vector<int16_t>& samples, int order) {
  const int n = 1 << order;
  ComplexPcm data(2 * n);
  for (int i = 0; i < n; ++i) data[2 * i] = samples[i];
  BitReverse(data, order);
  Fft(data, order, 1);
  // A real signal's upper bins mirror the lower ones, so bins 0 to n / 2 suffice: order 3 returns
  // 10 values, for bins 0 to 4.
  return {data.begin(), data.begin() + n + 2};
}

int RealFftInverse(const std::vector<int16_t>& spectrum, int order, std::vector<int16_t>& samples) {
  const int n = 1 << order;
  ComplexPcm data(2 * n);
  std::copy_n(spectrum.begin(), n + 2, data.begin());
  for (int k = n / 2 + 1; k < n; ++k) {
    data[2 * k] = spectrum[2 * (n - k)];
    // The conjugate of -32768 saturates: wrapping would keep its sign.
    data[2 * k + 1] = Saturate16(-spectrum[2 * (n - k) + 1]);
  }
  BitReverse(data, order);
  const int shifts = InverseFft(data, order, 1);
  samples.resize(n);
  for (int i = 0; i < n; ++i) samples[i] = data[2 * i];
  return shifts;
}

Bands QmfAnalysis(const std::vector<int16_t>& signal) {
  Cascade odd(kQmfSet1), even(kQmfSet2);
  Bands bands;
  // A last unpaired sample is dropped: five samples give two values in each band.
  for (size_t i = 0; i + 1 < signal.size(); i += 2) {
    const int64_t e = even(signal[i] * 1024);
    const int64_t o = odd(signal[i + 1] * 1024);
    bands.low.push_back(Saturate16((o + e + 1024) >> 11));
    bands.high.push_back(Saturate16((o - e + 1024) >> 11));
  }
  return bands;
}

std::vector<int16_t> QmfSynthesis(const std::vector<int16_t>& low, const std::vector<int16_t>& high) {
  Cascade sum(kQmfSet2), difference(kQmfSet1);
  std::vector<int16_t> out;
  for (size_t i = 0; i < low.size(); ++i) {
    const int64_t s = sum((low[i] + high[i]) * 1024);
    const int64_t d = difference((low[i] - high[i]) * 1024);
    // The difference of the bands cancels the odd branch and leaves the even one, so it goes out
    // first. There is no halving here because analysis has already done it.
    out.push_back(Saturate16((d + 512) >> 10));
    out.push_back(Saturate16((s + 512) >> 10));
  }
  return out;
}

}  // namespace test::reference
