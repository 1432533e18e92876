/*
 * Fixed-point filters that change the rate of a signal or shape its band. The recursive ones
 * update a state that the caller owns, so consecutive calls continue one signal. The three that
 * read at fractional steps keep nothing between calls and rely on the history in front of their
 * input. Intermediate values carry extra fractional bits, and 16-bit results are rounded and
 * saturated at the end.
 */
#include "codec/speech/common/resampler_filters.h"

#include <algorithm>

#include "codec/speech/common/arithmetic.h"
#include "codec/speech/common/filters.h"

namespace varadid::speech {
namespace {

// All-pass coefficients, for the earlier sample of a pair and the later one.
constexpr int32_t kUpQ16[2] = {8102, 36783};
constexpr int32_t kDownQ16[2] = {39809, 9872};
constexpr int32_t kHighQualityUpQ16[2][2] = {{4280, 33727}, {16295, 54015}};

// Each input sample passes through both all-pass branches, which give the earlier and the later
// output. Writing each result `kRepeats` times doubles the rate for 1 and quadruples it for 2.
template <int kRepeats>
void UpSample(TwoStates state, int16_t* out, const int16_t* in, int n) {
  for (int i = 0; i < n; ++i) {
    for (int phase = 0; phase < 2; ++phase) {
      out = std::fill_n(out, kRepeats, sat16(rshr(AllPass(in[i] << 10, state[phase], kUpQ16[phase]), 10)));
    }
  }
}

// The shift of 11 removes the 10 fractional bits and halves the sum of the two branches.
int16_t MergePair(TwoStates state, int32_t earlier_q10, int32_t later_q10) {
  return sat16(rshr(AllPass(earlier_q10, state[0], kDownQ16[0]) + AllPass(later_q10, state[1], kDownQ16[1]), 11));
}

/// (1 + 0.12/z + 1/z^2) / (1 + 0.055/z + 0.8/z^2), scaled to a gain of one.
int16_t Notch(int32_t in_q10, int32_t& previous, int32_t& before_previous) {
  constexpr int32_t kZeroQ16 = 7864;
  constexpr int32_t kPoleQ16 = -3604;
  constexpr int32_t kDampingQ16 = 13107;
  constexpr int32_t kGainQ15 = 28508;
  // The feedback of -0.8 is formed as 0.2 - 1, because 0.8 is 52429 in Q16 and exceeds a signed
  // 16-bit factor.
  const int32_t inner = in_q10 + mulwb(previous, kPoleQ16) + mulwb(before_previous, kDampingQ16) - before_previous;
  const int32_t out_q10 = inner + mulwb(previous, kZeroQ16) + before_previous;
  before_previous = previous;
  previous = inner;
  // A Q15 gain with a shift of 16 turns Q10 into Q9, where 256 is one half.
  return sat16(mlawb(256, out_q10, kGainQ15) >> 9);
}

int32_t ArmaSection(int32_t in_q8, const Arma4Filter::Section& section, int32_t* state_q6) {
  const int32_t out_q8 = in_q8 + (state_q6[0] << 2);
  // The state is in Q6, since Q8 times Q14 loses 16 bits. The outer numerator taps are one, which
  // is why the input enters the second state by a plain shift.
  state_q6[0] = state_q6[1] + mulwb(in_q8, section.b1Q14) + mulwb(out_q8, section.minusA1Q14);
  state_q6[1] = (in_q8 >> 2) + mulwb(out_q8, section.minusA2Q14);
  return out_q8;
}

}  // namespace

void SpeechCodec_ResampleUp2(TwoStates state, int16_t* out, const int16_t* in, int n) {
  UpSample<1>(state, out, in, n);
}

void SpeechCodec_ResampleUp4(TwoStates state, int16_t* out, const int16_t* in, int n) {
  UpSample<2>(state, out, in, n);
}

void SpeechCodec_ResampleDown2(TwoStates state, int16_t* out, const int16_t* in, int n) {
  for (int i = 0; i < n / 2; ++i, in += 2) out[i] = MergePair(state, in[0] << 10, in[1] << 10);
}

void SpeechCodec_ResampleDown4(TwoStates state, int16_t* out, const int16_t* in, int n) {
  // Adding a pair and shifting by 9 gives its mean in Q10: 100 and 300 make 400 << 9, which is 200
  // << 10.
  for (int i = 0; i < n / 4; ++i, in += 4) out[i] = MergePair(state, (in[0] + in[1]) << 9, (in[2] + in[3]) << 9);
}

// States 0 and 1 serve the first output of a pair, 2 and 3 the second. The notch in 4 and 5 runs
// over both in turn, as it works at the doubled rate.
void SpeechCodec_ResampleUp2Hq(IirState& state, int16_t* out, const int16_t* in, int n) {
  for (int i = 0; i < n; ++i) {
    for (int phase = 0; phase < 2; ++phase) {
      const int32_t first_q10 = AllPass(in[i] << 10, state[2 * phase], kHighQualityUpQ16[phase][0]);
      const int32_t second_q10 = AllPass(first_q10, state[2 * phase + 1], kHighQualityUpQ16[phase][1]);
      *out++ = Notch(second_q10, state[4], state[5]);
    }
  }
}

void SpeechCodec_ResampleAr2(TwoStates state, int32_t* out_q8, const int16_t* in, std::array<int16_t, 2> a_q14, int n) {
  int32_t s0 = state[0];
  int32_t s1 = state[1];
  for (int i = 0; i < n; ++i) {
    out_q8[i] = s0 + (in[i] << 8);
    const int32_t out_q10 = out_q8[i] << 2;
    // This takes up the old s1, so it must come before s1 is replaced.
    s0 = mlawb(s1, out_q10, a_q14[0]);
    s1 = mulwb(out_q10, a_q14[1]);
  }
  state[0] = s0;
  state[1] = s1;
}

void SpeechCodec_ResampleArma4(IirState& state, int16_t* out, const int16_t* in, const Arma4Filter& filter, int n) {
  for (int i = 0; i < n; ++i) {
    const int32_t first_q8 = ArmaSection(in[i] << 8, filter.sections[0], &state[0]);
    const int32_t second_q8 = ArmaSection(first_q8, filter.sections[1], &state[2]);
    out[i] = sat16(mlawb(128, second_q8, filter.gainQ16) >> 8);
  }
}

int16_t* Interpolate(int16_t* out, const int16_t* in, int n, int32_t step_q16) {
  for (int32_t position_q16 = 0; position_q16 < n << 16; position_q16 += step_q16) {
    const int phase = mulwb(position_q16 & 0xFFFF, kInterpolationPhases);
    const int16_t* rising_q15 = kInterpolationQ15[phase];
    // The table holds half of each filter; the other half is that of the mirrored phase, read
    // backwards.
    const int16_t* falling_q15 = kInterpolationQ15[kInterpolationPhases - 1 - phase];
    const int16_t* x = in + (position_q16 >> 16);
    int32_t sum_q15 = 0;
    for (int k = 0; k < kInterpolationTaps / 2; ++k) {
      sum_q15 = mlabb(mlabb(sum_q15, x[k], rising_q15[k]), x[kInterpolationTaps - 1 - k], falling_q15[k]);
    }
    *out++ = sat16(rshr(sum_q15, 15));
  }
  return out;
}

int16_t* SpeechCodec_ResampleFir1(int16_t* out, const int32_t* in_q8, int n, const DownFirFilter& filter,
                                  int32_t step_q16) {
  for (int32_t position_q16 = 0; position_q16 < n << 16; position_q16 += step_q16) {
    const int32_t* x = in_q8 + (position_q16 >> 16);
    int32_t sum_q6 = 0;
    for (int k = 0; k < kDownFirTaps / 2; ++k) sum_q6 += mulwb(x[k] + x[kDownFirTaps - 1 - k], filter.tapsQ14[0][k]);
    *out++ = sat16(rshr(sum_q6, 6));
  }
  return out;
}

int16_t* SpeechCodec_ResampleFirN(int16_t* out, const int32_t* in_q8, int n, const DownFirFilter& filter,
                                  int32_t step_q16, int phases) {
  for (int32_t position_q16 = 0; position_q16 < n << 16; position_q16 += step_q16) {
    // For a step of 4/3 with three phases, rounded up to 87382, two steps reach 174764: sample 2,
    // fraction 43692, phase 2. A step of 87381 would leave 43690 and select phase 1.
    const int phase = mulwb(position_q16 & 0xFFFF, phases);
    const int16_t* rising_q14 = filter.tapsQ14[phase];
    const int16_t* falling_q14 = filter.tapsQ14[phases - 1 - phase];
    const int32_t* x = in_q8 + (position_q16 >> 16);
    int32_t sum_q6 = 0;
    for (int k = 0; k < kDownFirTaps / 2; ++k) {
      sum_q6 += mulwb(x[k], rising_q14[k]) + mulwb(x[kDownFirTaps - 1 - k], falling_q14[k]);
    }
    *out++ = sat16(rshr(sum_q6, 6));
  }
  return out;
}

}  // namespace varadid::speech
