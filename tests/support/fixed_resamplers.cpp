/*
 * Converts between sample rates in integer arithmetic, and builds the signals to try it on. Pairs
 * of all-pass branches halve or double the rate or low-pass it, and tables of weights change it by
 * ratios such as 2 to 3. The Resample functions chain these stages, which pass on either plain
 * samples or offset Q15 words, so the output form of one must suit the next. Filters start from
 * zero in each call: a signal has to be passed whole, not in pieces.
 */
#include "support/fixed_resamplers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

#include "support/speech.h"

namespace test::reference {
namespace {

using Words = std::vector<int64_t>;

int16_t Saturate16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767)); }

/// A sample as the half-band filters take it: value * 2^15 plus a half.
int64_t OffsetQ15(int64_t sample) { return sample * 32768 + 16384; }

/// Three first-order all-pass sections, coefficients in 1/65536, products rounded down.
class PlainBranch {
 public:
  explicit PlainBranch(std::array<int64_t, 3> c) : c_(c) {}

  // Each section gives its last input plus c times (input - last output). One section's output is
  // the next one's input, so four words serve all three, and each is used before it is replaced.
  // Rounding down means that c = 3284 turns 1000 into 50 but -1000 into -51.
  int64_t operator()(int64_t x) {
    const auto m = [](int64_t c, int64_t d) { return (c * d) >> 16; };
    const int64_t t1 = s_[0] + m(c_[0], x - s_[1]);
    s_[0] = x;
    const int64_t t2 = s_[1] + m(c_[1], t1 - s_[2]);
    s_[1] = t1;
    s_[3] = s_[2] + m(c_[2], t2 - s_[3]);
    s_[2] = t2;
    return s_[3];
  }

 private:
  std::array<int64_t, 3> c_;
  std::array<int64_t, 4> s_{};
};

constexpr std::array<int64_t, 3> kPlainSet1 = {3284, 24441, 49528};
constexpr std::array<int64_t, 3> kPlainSet2 = {12199, 37471, 60255};

/// The words of the half-band filters and the fractional blocks are 32 bits wide. Loud input takes them past that
/// range; there they saturate, since a wrap would turn a loud moment into a burst of noise.
int64_t Saturate32(int64_t value) { return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX); }

/// The same three sections with integer coefficients and their own rounding of each difference.
class HalfBandBranch {
 public:
  explicit HalfBandBranch(std::array<int64_t, 3> c) : c_(c) {}

  int64_t operator()(int64_t x) {
    // The difference is shifted before it is multiplied, so its low 14 bits are lost. Negative
    // values go up by one even when they divide exactly: -16384 gives 0 and -32768 gives -1. The
    // first section rounds to nearest instead.
    const auto reduce = [](int64_t d) { return d < 0 ? (d >> 14) + 1 : d >> 14; };
    int64_t d = ((x - s_[1]) + 8192) >> 14;
    const int64_t t1 = Saturate32(s_[0] + d * c_[0]);
    s_[0] = x;
    d = reduce(t1 - s_[2]);
    const int64_t t0 = Saturate32(s_[1] + d * c_[1]);
    s_[1] = t1;
    d = reduce(t0 - s_[3]);
    s_[3] = Saturate32(s_[2] + d * c_[2]);
    s_[2] = t0;
    return s_[3];
  }

 private:
  std::array<int64_t, 3> c_;
  std::array<int64_t, 4> s_{};
};

// The plain sets again in 1/16384, to within one step: 821 * 4 = 3284.
constexpr std::array<int64_t, 3> kSetA = {821, 6110, 12382};
constexpr std::array<int64_t, 3> kSetB = {3050, 9368, 15063};

// Takes offset Q15. Each branch is halved so that the sum is their mean, and the half already in
// the words makes the last shift round to nearest. An odd last word is dropped.
Pcm HalveIntToShort(const Words& in) {
  HalfBandBranch even(kSetB), odd(kSetA);
  Pcm out(in.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = Saturate16(((even(in[2 * i]) >> 1) + (odd(in[2 * i + 1]) >> 1)) >> 15);
  return out;
}

Words HalveShortToInt(PcmView in) {
  HalfBandBranch even(kSetB), odd(kSetA);
  Words out(in.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // The mean of two offset words keeps the offset, so LowPass can take the result as it is.
    out[i] = (even(OffsetQ15(in[2 * i])) >> 1) + (odd(OffsetQ15(in[2 * i + 1])) >> 1);
  }
  return out;
}

/// Takes offset Q15, gives plain values at the same rate.
Words LowPass(const Words& in) {
  HalfBandBranch b1(kSetB), a1(kSetA), b2(kSetB), a2(kSetA);
  int64_t previous_odd = 0;
  Words out(in.size());
  for (size_t i = 0; i < in.size() / 2; ++i) {
    // Each output is the mean of its own input through set A and the input before it through set
    // B. Even and odd outputs need branches of their own, as each filter sees every second word
    // only. The length must be even; an odd last place would stay 0.
    const int64_t even = in[2 * i];
    const int64_t odd = in[2 * i + 1];
    out[2 * i] = ((b1(previous_odd) >> 1) + (a1(even) >> 1)) >> 15;
    out[2 * i + 1] = ((b2(even) >> 1) + (a2(odd) >> 1)) >> 15;
    previous_odd = odd;
  }
  return out;
}

Words ToOffset(PcmView in) {
  Words out(in.begin(), in.end());
  for (int64_t& word : out) word = OffsetQ15(word);
  return out;
}

/// Offset Q15 in and out.
Words Double(const Words& in) {
  HalfBandBranch a(kSetA), b(kSetB);
  Words out(2 * in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out[2 * i] = a(in[i]);
    out[2 * i + 1] = b(in[i]);
  }
  return out;
}

Words Normalised(Words words) {
  // The half added by OffsetQ15 turns this rounding down into rounding to nearest: 0.6 is 19660 +
  // 16384 = 36044, which gives 1. The result may lie outside 16 bits.
  for (int64_t& word : words) word >>= 15;
  return words;
}

Pcm Saturated(const Words& words) {
  Pcm out(words.size());
  std::ranges::transform(words, out.begin(), Saturate16);
  return out;
}

using Row8 = std::array<int64_t, 8>;
using Row9 = std::array<int64_t, 9>;

// One row for each output place in a block, with weights that add up to about 32768, so the sums
// are in Q15. The second row is the first reversed, as the two places mirror each other.
constexpr std::array<Row8, 2> k48To32 = {
    {{778, -2050, 1087, 23285, 12903, -3783, 441, 222}, {222, 441, -3783, 12903, 23285, 1087, -2050, 778}}};
constexpr std::array<Row8, 3> k32To24 = {{{767, -2362, 2434, 24406, 10620, -3838, 721, 90},
                                          {386, -381, -2646, 19062, 19062, -2646, -381, 386},
                                          {90, 721, -3838, 10620, 24406, 2434, -2362, 767}}};
constexpr std::array<Row9, 4> k44To32 = {{{117, -669, 2245, -6183, 26267, 13529, -3245, 845, -138},
                                          {-101, 612, -2283, 8532, 29790, -5138, 1789, -524, 91},
                                          {50, -292, 1016, -3064, 32010, 3933, -1147, 315, -53},
                                          {-156, 974, -3863, 18603, 21691, -6246, 2353, -712, 126}}};
constexpr std::array<Row9, 5> k32To22 = {{{127, -712, 2359, -6333, 23456, 16775, -3695, 945, -154},
                                          {-39, 230, -830, 2785, 32366, -2324, 760, -218, 38},
                                          {117, -663, 2222, -6133, 26634, 13070, -3174, 831, -137},
                                          {-77, 457, -1677, 5958, 31175, -4136, 1405, -408, 71},
                                          {98, -560, 1900, -5406, 29240, 9423, -2480, 663, -110}}};

template <size_t N>
int64_t Forward(const std::array<int64_t, N>& row, const int64_t* in) {
  int64_t sum = 16384;
  for (size_t j = 0; j < N; ++j) sum += row[j] * in[j];
  return Saturate32(sum);
}

// Applies the row from `in` towards older words, which serves the mirrored output place without a
// table row of its own.
int64_t Backward(const Row9& row, const int64_t* in) {
  int64_t sum = 16384;
  for (size_t j = 0; j < 9; ++j) sum += row[j] * *(in - j);
  return Saturate32(sum);
}

/// Runs `block` (which reads from its pointer and appends to `out`) once per `step` plain inputs, with eight words of
/// history in front; gives offset Q15.
template <typename Block>
Words Fraction(const Words& in, size_t step, Block block) {
  // With eight zeros in front, &buffer[at] points eight words before in[at], and a block may read
  // up to x[step + 7]. Inputs that do not fill a last step give no output.
  Words buffer(8, 0);
  buffer.insert(buffer.end(), in.begin(), in.end());
  Words out;
  for (size_t at = 0; at + step <= in.size(); at += step) block(&buffer[at], out);
  return out;
}

Words Fraction48To32(const Words& in) {
  return Fraction(in, 3, [](const int64_t* x, Words& out) {
    out.push_back(Forward(k48To32[0], x));
    out.push_back(Forward(k48To32[1], x + 1));
  });
}

Words Fraction32To24(const Words& in) {
  return Fraction(in, 4, [](const int64_t* x, Words& out) {
    for (int r = 0; r < 3; ++r) out.push_back(Forward(k32To24[r], x + r));
  });
}

Words Fraction44To32(const Words& in) {
  return Fraction(in, 11, [](const int64_t* x, Words& out) {
    std::array<int64_t, 8> o;
    // Eleven inputs give eight outputs, 1.375 apart. The first falls on x[3] itself and the fifth
    // midway, at 8.5; the others mirror around it, such as o[1] at 4.375 and o[7] at 12.625, so
    // one row serves both.
    o[0] = Saturate32(x[3] * 32768 + 16384);
    o[4] = Forward(k44To32[3], x + 5);
    o[1] = Forward(k44To32[0], x + 0), o[7] = Backward(k44To32[0], x + 17);
    o[2] = Forward(k44To32[1], x + 2), o[6] = Backward(k44To32[1], x + 15);
    o[3] = Forward(k44To32[2], x + 3), o[5] = Backward(k44To32[2], x + 14);
    out.insert(out.end(), o.begin(), o.end());
  });
}

/// With `short_form`, every output is already a sample, saturated.
Words Fraction32To22(const Words& in, bool short_form) {
  return Fraction(in, 16, [short_form](const int64_t* x, Words& out) {
    std::array<int64_t, 11> o;
    o[0] = Saturate32(x[3] * 32768 + 16384);
    // Outputs r + 1 and 10 - r mirror around x[11], so each pair of starting points adds up to 22.
    constexpr int kForward[] = {0, 2, 3, 5, 6};
    constexpr int kBackward[] = {22, 20, 19, 17, 16};
    for (int r = 0; r < 5; ++r) {
      o[1 + r] = Forward(k32To22[r], x + kForward[r]);
      o[10 - r] = Backward(k32To22[r], x + kBackward[r]);
    }
    if (short_form) {
      o[0] = Saturate16(x[3]);
      for (int r = 1; r < 11; ++r) o[r] = Saturate16(o[r] >> 15);
    }
    out.insert(out.end(), o.begin(), o.end());
  });
}

Pcm MakeVariedSignal(int rate_hz, double seconds, uint64_t seed) {
  // The pieces below add up to 4 units. The end is then cut to whole blocks of 10 ms, which at
  // 22050 Hz count 220 samples.
  const double unit = seconds / 4;
  Pcm signal = Speech(rate_hz, 1.2 * unit);
  const auto add = [&signal](const Pcm& piece) { signal = Concat(signal, piece); };
  add(WhiteNoise(rate_hz, 0.4 * unit, 300, seed));
  add(Sine(440, rate_hz, 0.3 * unit, 20000));
  add(Silence(rate_hz, 0.3 * unit));
  add(Square(150, rate_hz, 0.3 * unit));
  add(Sine(0.35 * rate_hz, rate_hz, 0.2 * unit, 12000));
  add(Scale(Speech(rate_hz, 0.5 * unit, Talker::kPlayer), 12));
  add(WhiteNoise(rate_hz, 0.3 * unit, 9000, seed + 1));
  add(Scale(Speech(rate_hz, 0.5 * unit, Talker::kPlayer), 0.02));
  signal.resize(signal.size() / (rate_hz / 100) * (rate_hz / 100));
  return signal;
}

}  // namespace

Pcm DownsampleBy2(PcmView in) {
  PlainBranch even(kPlainSet2), odd(kPlainSet1);
  Pcm out(in.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // The inputs are scaled by 1024 and two branches are added, so the shift by 11 undoes both,
    // with 1024 as the half for rounding. A steady 100 gives about 204800 + 1024, and so 100.
    out[i] = Saturate16((even(in[2 * i] * 1024) + odd(in[2 * i + 1] * 1024) + 1024) >> 11);
  }
  return out;
}

Pcm UpsampleBy2(PcmView in) {
  PlainBranch first(kPlainSet1), second(kPlainSet2);
  Pcm out(2 * in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out[2 * i] = Saturate16((first(in[i] * 1024) + 512) >> 10);
    out[2 * i + 1] = Saturate16((second(in[i] * 1024) + 512) >> 10);
  }
  return out;
}

// Ten milliseconds show the path: 160 samples are doubled to 320, and 16 to 11 makes 220.
// Normalised stands between because Fraction takes plain values.
Pcm Resample16To22(PcmView in) { return Saturated(Fraction32To22(Normalised(Double(ToOffset(in))), true)); }
Pcm Resample22To16(PcmView in) { return HalveIntToShort(Fraction44To32(Normalised(Double(ToOffset(in))))); }
Pcm Resample22To8(PcmView in) { return HalveIntToShort(Fraction44To32(LowPass(ToOffset(in)))); }
Pcm Resample8To22(PcmView in) {
  return Saturated(Normalised(Double(Fraction32To22(Normalised(Double(ToOffset(in))), false))));
}
Pcm Resample16To48(PcmView in) {
  return Saturated(Normalised(Double(Fraction32To24(Normalised(Double(ToOffset(in)))))));
}
// LowPass comes first, since going from 48 to 32 would otherwise fold high tones back, and it
// already gives the plain values that Fraction takes.
Pcm Resample48To16(PcmView in) { return HalveIntToShort(Fraction48To32(LowPass(ToOffset(in)))); }
Pcm Resample48To8(PcmView in) { return HalveIntToShort(Fraction48To32(LowPass(HalveShortToInt(in)))); }
Pcm Resample8To48(PcmView in) {
  return Saturated(Normalised(Double(Double(Fraction32To24(Normalised(Double(ToOffset(in))))))));
}

Pcm VariedSignal(int rate_hz, double seconds, uint64_t seed) {
  // Speech is slow to load and resample, and the same signals serve many cases.
  static std::mutex lock;
  static std::map<std::tuple<int, double, uint64_t>, Pcm> made;
  const std::scoped_lock hold(lock);
  // A new key gives an empty entry, which marks a signal still to be made. The caller gets a copy,
  // taken while the lock is held.
  Pcm& signal = made[{rate_hz, seconds, seed}];
  if (signal.empty()) signal = MakeVariedSignal(rate_hz, seconds, seed);
  return signal;
}

}  // namespace test::reference
