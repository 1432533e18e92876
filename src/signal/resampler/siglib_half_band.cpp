// Halving, doubling and low-pass filters. Each is a pair of all-pass branches whose phases agree in the lower half of
// the band and oppose each other in the upper half.

#include <algorithm>
#include <array>

#include "signal/fixed_point.h"
#include "signal/resampler/siglib_resample.h"
#include "signal/resampler/siglib_resample_blocks.h"

namespace vozerididozirar {
namespace {

/// The arithmetic of the stand-alone filters: Q10 words, which cannot overflow, and Q16 coefficients.
struct Q10Arithmetic {
  static constexpr std::array<int32_t, 3> kEarly = {3284, 24441, 49528};
  static constexpr std::array<int32_t, 3> kLate = {12199, 37471, 60255};

  static int32_t Enter(int16_t sample) { return sample << 10; }

  static int32_t Section(int /*index*/, int32_t coefficient, int32_t in, int32_t last_in, int32_t last_out) {
    return last_in + MulShiftRight32(coefficient, in - last_out, 16);
  }
};

/// The arithmetic of the building blocks: offset Q15 words, which loud input does overflow, and Q14 coefficients.
struct Q15Arithmetic {
  static constexpr std::array<int32_t, 3> kEarly = {821, 6110, 12382};
  static constexpr std::array<int32_t, 3> kLate = {3050, 9368, 15063};

  static int32_t Enter(int16_t sample) { return (sample << 15) + (1 << 14); }
  static int32_t Enter(int32_t word) { return word; }

  static int32_t Section(int index, int32_t coefficient, int32_t in, int32_t last_in, int32_t last_out) {
    // The first section rounds; the others cut towards zero, so that they ring down to rest.
    const int64_t difference = int64_t{in} - last_out;
    const int64_t reduced = index == 0 ? RoundingShiftRight(difference, 14) : (difference >> 14) + (difference < 0);
    return Saturate32(last_in + reduced * coefficient);
  }
};

/// Three first-order all-pass sections. Works on a copy of its four state words, which the compiler can keep in
/// registers, and hands them back at the end.
template <typename Arithmetic>
class Branch {
 public:
  static constexpr int kStateWords = 4;

  Branch(const std::array<int32_t, 3>& coefficients, int32_t* state) : coefficients_(coefficients), state_(state) {
    std::copy_n(state, kStateWords, words_.begin());
  }
  ~Branch() { std::ranges::copy(words_, state_); }
  Branch(const Branch&) = delete;
  Branch& operator=(const Branch&) = delete;

  int32_t last_input() const { return words_[0]; }

  int32_t operator()(auto input) {
    const int32_t entered = Arithmetic::Enter(input);
    const int32_t first = Arithmetic::Section(0, coefficients_[0], entered, words_[0], words_[1]);
    const int32_t second = Arithmetic::Section(1, coefficients_[1], first, words_[1], words_[2]);
    const int32_t third = Arithmetic::Section(2, coefficients_[2], second, words_[2], words_[3]);
    words_ = {entered, first, second, third};
    return third;
  }

 private:
  const std::array<int32_t, 3> coefficients_;
  int32_t* const state_;
  std::array<int32_t, kStateWords> words_;
};

/// `combine` makes an output from the words of the two branches.
template <typename Arithmetic, typename In, typename Out, typename Combine>
void Halve(const In* in, int length, Out* out, int32_t* state, Combine combine) {
  Branch<Arithmetic> even(Arithmetic::kLate, state);
  Branch<Arithmetic> odd(Arithmetic::kEarly, state + 4);
  for (int i = 0; i < length / 2; ++i) out[i] = combine(even(in[2 * i]), odd(in[2 * i + 1]));
}

/// `leave` makes an output from the word of a branch.
template <typename Arithmetic, typename In, typename Out, typename Leave>
void Double(const In* in, int length, Out* out, int32_t* state, Leave leave) {
  Branch<Arithmetic> even(Arithmetic::kEarly, state);
  Branch<Arithmetic> odd(Arithmetic::kLate, state + 4);
  for (int i = 0; i < length; ++i) {
    const In input = in[i];
    out[2 * i] = leave(even(input));
    out[2 * i + 1] = leave(odd(input));
  }
}

constexpr auto kAverage = [](int32_t a, int32_t b) { return (a >> 1) + (b >> 1); };

/// Two halving filters, one input sample apart, take turns.
template <typename In>
void LowPass(const In* in, int length, int32_t* out, int32_t* state) {
  Branch<Q15Arithmetic> even_late(Q15Arithmetic::kLate, state);
  Branch<Q15Arithmetic> even_early(Q15Arithmetic::kEarly, state + 4);
  Branch<Q15Arithmetic> odd_late(Q15Arithmetic::kLate, state + 8);
  Branch<Q15Arithmetic> odd_early(Q15Arithmetic::kEarly, state + 12);
  for (int i = 0; i + 1 < length; i += 2) {
    out[i] = kAverage(even_late(odd_early.last_input()), even_early(in[i])) >> 15;
    out[i + 1] = kAverage(odd_late(in[i]), odd_early(in[i + 1])) >> 15;
  }
}

}  // namespace

void SigLib_DownsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state) {
  Halve<Q10Arithmetic>(in, length, out, state,
                       [](int32_t a, int32_t b) { return Saturate16(RoundingShiftRight(a + b, 11)); });
}

void SigLib_UpsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state) {
  Double<Q10Arithmetic>(in, length, out, state, [](int32_t word) { return Saturate16(RoundingShiftRight(word, 10)); });
}

void SigLib_HalveIntToShort(const int32_t* in, int length, int16_t* out, int32_t* state) {
  Halve<Q15Arithmetic>(in, length, out, state, [](int32_t a, int32_t b) { return Saturate16(kAverage(a, b) >> 15); });
}

void SigLib_HalveShortToInt(const int16_t* in, int length, int32_t* out, int32_t* state) {
  Halve<Q15Arithmetic>(in, length, out, state, kAverage);
}

void SigLib_LowPassShortToInt(const int16_t* in, int length, int32_t* out, int32_t* state) {
  LowPass(in, length, out, state);
}

void SigLib_LowPassIntToInt(const int32_t* in, int length, int32_t* out, int32_t* state) {
  LowPass(in, length, out, state);
}

void SigLib_DoubleShortToInt(const int16_t* in, int length, int32_t* out, int32_t* state) {
  Double<Q15Arithmetic>(in, length, out, state, [](int32_t word) { return word >> 15; });
}

void SigLib_DoubleIntToInt(const int32_t* in, int length, int32_t* out, int32_t* state) {
  Double<Q15Arithmetic>(in, length, out, state, [](int32_t word) { return word; });
}

void SigLib_DoubleIntToShort(const int32_t* in, int length, int16_t* out, int32_t* state) {
  Double<Q15Arithmetic>(in, length, out, state, [](int32_t word) { return Saturate16(word >> 15); });
}

}  // namespace vozerididozirar
