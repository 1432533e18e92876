#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "codec/speech/common/filters.h"
#include "support/signals.h"

namespace {

using varadid::speech::FilterState;

// The codec's notation in wide integers: the product of a word and a 16-bit value, shifted down by 16, and a right
// shift that rounds. Every value in the cases below stays within 32 bits, so nothing here needs to wrap.
int64_t Mulwb(int64_t a, int64_t b) { return (a * static_cast<int16_t>(b)) >> 16; }
int64_t Rshr(int64_t a, int shift) { return ((a >> (shift - 1)) + 1) >> 1; }
int16_t Sat16(int64_t a) { return static_cast<int16_t>(std::clamp<int64_t>(a, INT16_MIN, INT16_MAX)); }

/// Feeds `input` to `filter` in calls of varied, often odd, length, so that the state has to carry over.
template <typename Filter>
void InVariedCalls(const test::Pcm& input, Filter filter) {
  for (size_t start = 0, length = 1; start < input.size(); start += length, length = length % 23 + 6) {
    length = std::min(length, input.size() - start);
    filter(start, static_cast<int>(length));
  }
}

/// Silence, whose output a rounding that is off by one lifts to 1; then a full-scale square, noise loud enough to clip
/// now and then, and a quiet tone.
test::Pcm Input(int rate_hz) {
  test::Pcm input = test::Concat(test::Pcm(rate_hz / 100), test::Square(120, rate_hz, 0.05));
  input = test::Concat(input, test::WhiteNoise(rate_hz, 0.05, 12000));
  return test::Concat(input, test::Sine(300, rate_hz, 0.05, 40));
}

/// The biquad with Q28 coefficients, y = b0 x + b1 x[-1] + b2 x[-2] - a0 y[-1] - a1 y[-2], in transposed direct form:
/// the output is formed in Q14 from the first state word, and each negated feedback coefficient is applied as a high
/// part (from bit 14 up) and a 14-bit low part whose product is rounded down by 14 more bits.
test::Pcm BiquadQ28(const test::Pcm& input, const varadid::speech::Biquad<int32_t>& filter) {
  const auto [b, a] = filter;
  const auto feedback = [](int64_t y_q14, int64_t a_q28) {
    const int64_t minus_a = -a_q28;
    return Rshr(Mulwb(y_q14, minus_a & 0x3FFF), 14) + Mulwb(y_q14, minus_a >> 14);
  };
  int64_t s0 = 0, s1 = 0;
  test::Pcm output;
  for (const int64_t x : input) {
    const int64_t y_q14 = (s0 + Mulwb(b[0], x)) * 4;
    s0 = s1 + feedback(y_q14, a[0]) + Mulwb(b[1], x);
    s1 = feedback(y_q14, a[1]) + Mulwb(b[2], x);
    output.push_back(Sat16((y_q14 + 16383) >> 14));
    EXPECT_EQ(std::max({std::abs(y_q14), std::abs(s0), std::abs(s1)}) >> 31, 0) << "a case that leaves 32 bits";
  }
  return output;
}

/// A second-order section with poles at radius `r` and angle `w`, a double zero at `zero` (1 for a high-pass) and gain
/// `gain`, in Q28.
varadid::speech::Biquad<int32_t> Section(double r, double w, double zero, double gain) {
  const auto q28 = [](double value) { return static_cast<int32_t>(std::lround(value * (1 << 28))); };
  return {{q28(gain), q28(-2 * zero * gain), q28(zero * zero * gain)}, {q28(-2 * r * std::cos(w)), q28(r * r)}};
}

TEST(SpeechFilters, TheQ28BiquadFollowsItsArithmeticToTheBit) {
  constexpr double kPi = std::numbers::pi;
  const struct {
    const char* name;
    varadid::speech::Biquad<int32_t> filter;
    bool saturates;
  } kCases[] = {
      // Poles this close to 1 put the first feedback coefficient near -2, its high part at the top of 16 bits. The
      // square's steps overshoot full scale.
      {"a 60 Hz high-pass", Section(0.985, 2 * kPi * 60 / 16000, 1, 0.98), true},
      {"a 300 Hz high-pass", Section(0.9, 2 * kPi * 300 / 16000, 1, 0.9), true},
      // Twice as loud at low frequencies: the square comes out clipped flat.
      {"a low-pass with a gain of two", Section(0.5, 0.3 * kPi, -1, 0.331), true},
      {"poles and zeros of the other sign", Section(0.7, 0.8 * kPi, 0.3, 0.2), false},
  };
  for (const auto& [name, filter, saturates] : kCases) {
    const test::Pcm input = Input(16000);
    test::Pcm output(input.size());
    FilterState state{};
    InVariedCalls(input, [&](size_t start, int length) {
      varadid::speech::SpeechCodec_BiquadAlt(&input[start], filter, state, &output[start], length);
    });
    const test::Pcm expected = BiquadQ28(input, filter);
    const auto [got, want] = std::ranges::mismatch(output, expected);
    EXPECT_TRUE(got == output.end()) << name << ", sample " << got - output.begin() << ": " << *got << " instead of "
                                     << *want;
    const bool clipped = std::ranges::count(expected, INT16_MAX) + std::ranges::count(expected, INT16_MIN) > 0;
    EXPECT_TRUE(clipped || !saturates) << name << " was meant to saturate";
  }
}

/// The two-band split: each pair of samples, in Q10, the even one through the all-pass (c + 1/z) / (1 + c/z) with
/// c = 1 - 24290/65536 and the odd one through the same with c = 10788/65536; the bands are their rounded sum and
/// difference, halved and saturated. The state form: v = in - state; f = c v; out = state + f; state = in + f.
void SplitInTwo(const test::Pcm& input, int64_t state[2], test::Pcm& low, test::Pcm& high) {
  for (size_t i = 0; i + 1 < input.size(); i += 2) {
    const int64_t even_in = int64_t{input[i]} * 1024, odd_in = int64_t{input[i + 1]} * 1024;
    const int64_t even_feed = (even_in - state[0]) + Mulwb(even_in - state[0], -24290);
    const int64_t even = state[0] + even_feed;
    state[0] = even_in + even_feed;
    const int64_t odd_feed = Mulwb(odd_in - state[1], 10788);
    const int64_t odd = state[1] + odd_feed;
    state[1] = odd_in + odd_feed;
    low.push_back(Sat16(Rshr(odd + even, 11)));
    high.push_back(Sat16(Rshr(odd - even, 11)));
  }
}

TEST(SpeechFilters, TheTwoBandSplitFollowsItsArithmeticToTheBit) {
  // Alternate full-scale samples put everything in the upper band, where the sum of the two branches saturates.
  test::Pcm alternating(400);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? INT16_MIN : INT16_MAX;
  for (const test::Pcm& input : {Input(16000), alternating}) {
    SCOPED_TRACE(input.size());
    int64_t model_state[2] = {};
    test::Pcm low, high;
    SplitInTwo(input, model_state, low, high);

    // Separate bands and in place, in calls of even length; the state carries over.
    FilterState state{}, in_place_state{};
    test::Pcm split_low(input.size() / 2), split_high(input.size() / 2), in_place = input,
                                                                         in_place_high(input.size() / 2);
    for (size_t start = 0, length = 2; start < input.size(); start += length, length = length % 30 + 8) {
      length = std::min(length, input.size() - start);
      const int n = static_cast<int>(length);
      varadid::speech::SpeechCodec_AnaFiltBank1(&input[start], state, &split_low[start / 2], &split_high[start / 2], n);
      varadid::speech::SpeechCodec_AnaFiltBank1(&in_place[start], in_place_state, &in_place[start / 2],
                                                &in_place_high[start / 2], n);
    }
    EXPECT_EQ(split_low, low);
    EXPECT_EQ(split_high, high);
    EXPECT_TRUE(std::equal(low.begin(), low.end(), in_place.begin()));
    EXPECT_EQ(in_place_high, high);
    EXPECT_EQ(state, (FilterState{static_cast<int32_t>(model_state[0]), static_cast<int32_t>(model_state[1])}));
  }

  // An odd count leaves its last sample out: three pairs come out of seven samples, and nothing beyond them is written.
  const int16_t seven[] = {900, -300, 4000, 12, -7, 25000, 31};
  test::Pcm low(4, 77), high(4, 77), model_low, model_high;
  FilterState state{};
  varadid::speech::SpeechCodec_AnaFiltBank1(seven, state, low.data(), high.data(), 7);
  int64_t model_state[2] = {};
  SplitInTwo(test::Pcm(seven, seven + 6), model_state, model_low, model_high);
  model_low.push_back(77);
  model_high.push_back(77);
  EXPECT_EQ(low, model_low);
  EXPECT_EQ(high, model_high);
}

}  // namespace
