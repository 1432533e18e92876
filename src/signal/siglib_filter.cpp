/*
 * Splits a signal into two half-rate bands, joins such bands again, and runs Q12 FIR and all-pole
 * filters over 16-bit samples. The split sends odd and even samples through two different all-pass
 * cascades and takes the sum and difference; the join swaps the cascades, so that both paths end
 * up with the same response. Filter memory belongs to the caller: it is either a state array that
 * is updated at the end of a call, or the samples directly in front of a pointer. Blocks of one
 * signal must therefore come in order, with the same memory.
 */
#include "signal/siglib_filter.h"

#include <algorithm>
#include <array>

#include "signal/fixed_point.h"
#include "system/checks.h"

namespace vozerididozirar {
namespace {

// A section remembers two words, its last input and its last output.
constexpr int kQmfSections = kQmfStateWords / 2;
// Unsigned, because 36982 / 65536 (about 0.56) and larger values do not fit a signed 16-bit word.
constexpr std::array<uint16_t, kQmfSections> kQmfSet1Q16 = {6418, 36982, 57261};
constexpr std::array<uint16_t, kQmfSections> kQmfSet2Q16 = {21333, 49062, 63010};

using QmfBranch = std::array<int32_t, kQmfMaxBandLength>;

void FilterBranch(QmfBranch& branch, int length, const std::array<uint16_t, kQmfSections>& set, int32_t* state) {
  SigLib_QmfAllPassCascade(branch.data(), length, branch.data(), set.data(), state);
}

/// SaturatingSub32 for a recursion: a branch that audio never takes, unlike a clamp, adds nothing to its latency.
int32_t RarelySaturatingSub32(int32_t a, int32_t b) {
  int32_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) [[unlikely]] {
    // Overflow needs operands of opposite signs, so the sign of `a` alone tells which limit was
    // passed.
    return a < 0 ? kInt32Min : kInt32Max;
  }
  return difference;
}

/// The sum of coefficients[k] * newest[-k] from k = `first` on.
int64_t Convolve(const int16_t* coefficients, int first, int count, const int16_t* newest) {
  int64_t sum = 0;
  for (int k = first; k < count; ++k) sum += coefficients[k] * newest[-k];
  return sum;
}

int16_t RoundQ12(int64_t value_q12) { return Saturate16(RoundingShiftRight(value_q12, 12)); }

/// Makes `history` end with the samples of `block`.
void AppendToHistory(int16_t* history, int history_length, const int16_t* block, int length) {
  // A block longer than the history replaces all of it: shift_left then moves nothing and returns
  // the start. With a history of 10 and a block of 4, the newest 6 are kept in front of the 4.
  const int count = std::min(length, history_length);
  int16_t* const kept_end = std::shift_left(history, history + history_length, count);
  std::copy_n(block + (length - count), count, kept_end);
}

}  // namespace

void SigLib_QmfAllPassCascade(const int32_t* in, int length, int32_t* out, const uint16_t* coefficients_q16,
                              int32_t* state) {
  // Sample by sample through all sections, so that their three recursions overlap in the processor.
  std::array<int32_t, kQmfStateWords> words;
  std::copy_n(state, kQmfStateWords, words.begin());
  for (int i = 0; i < length; ++i) {
    int32_t value = in[i];
    for (int section = 0; section < kQmfSections; ++section) {
      int32_t& last_in = words[2 * section];
      int32_t& last_out = words[2 * section + 1];
      // Each section computes y[n] = x[n-1] + c * (x[n] - y[n-1]). `last_in` must still be the
      // previous input here, so it is updated afterwards.
      const int32_t difference = RarelySaturatingSub32(value, last_out);
      last_out = WrappingAdd32(last_in, MulShiftRight32(difference, coefficients_q16[section], 16));
      last_in = value;
      value = last_out;
    }
    out[i] = value;
  }
  std::ranges::copy(words, state);
}

void SigLib_QmfAnalysis(const int16_t* in, int length, int16_t* low_band, int16_t* high_band, int32_t* state1,
                        int32_t* state2) {
  const int band_length = length / 2;
  // The branches live in fixed arrays on the stack, which a longer band would overrun.
  RAVO_CHECK(band_length <= kQmfMaxBandLength);
  // All input is copied out before a band is written, which is what lets the bands overlap it.
  QmfBranch even_q10{};
  QmfBranch odd_q10{};
  for (int i = 0; i < band_length; ++i) {
    even_q10[i] = in[2 * i] << 10;
    odd_q10[i] = in[2 * i + 1] << 10;
  }
  // `state1` belongs to the odd samples and set 1 here, but to the sum and set 2 in the synthesis,
  // so the two directions cannot share states.
  FilterBranch(odd_q10, band_length, kQmfSet1Q16, state1);
  FilterBranch(even_q10, band_length, kQmfSet2Q16, state2);
  for (int i = 0; i < band_length; ++i) {
    // 10 of the 11 bits undo the Q10 scale and one halves the sum: two branches at 1000 << 10 give
    // a low band of 1000 and a high band of 0.
    low_band[i] = Saturate16(RoundingShiftRight(odd_q10[i] + even_q10[i], 11));
    high_band[i] = Saturate16(RoundingShiftRight(odd_q10[i] - even_q10[i], 11));
  }
}

void SigLib_QmfSynthesis(const int16_t* low_band, const int16_t* high_band, int band_length, int16_t* out,
                         int32_t* state1, int32_t* state2) {
  RAVO_CHECK(band_length <= kQmfMaxBandLength);
  QmfBranch sum_q10{};
  QmfBranch difference_q10{};
  for (int i = 0; i < band_length; ++i) {
    sum_q10[i] = (low_band[i] + high_band[i]) << 10;
    difference_q10[i] = (low_band[i] - high_band[i]) << 10;
  }
  // The sum of the bands is the odd branch, already through set 1, and the difference is the even
  // one, already through set 2. Each now gets the other set.
  FilterBranch(sum_q10, band_length, kQmfSet2Q16, state1);
  FilterBranch(difference_q10, band_length, kQmfSet1Q16, state2);
  for (int i = 0; i < band_length; ++i) {
    out[2 * i] = Saturate16(RoundingShiftRight(difference_q10[i], 10));
    out[2 * i + 1] = Saturate16(RoundingShiftRight(sum_q10[i], 10));
  }
}

int SigLib_DownsampleFast(const int16_t* in, int in_length, int16_t* out, int out_length,
                          const int16_t* coefficients_q12, int coefficient_count, int factor, int delay) {
  // The last output is centred on delay + factor * (out_length - 1), which must be a valid index:
  // 3 outputs at factor 4 and delay 2 need 11 samples. The 64-bit product cannot overflow.
  if (out_length <= 0 || coefficient_count <= 0 || in_length <= delay + int64_t{factor} * (out_length - 1)) return -1;
  for (int i = 0; i < out_length; ++i) {
    out[i] = RoundQ12(Convolve(coefficients_q12, 0, coefficient_count, in + delay + i * factor));
  }
  return 0;
}

int SigLib_AllPoleFilterSplit(const int16_t* a_q12, int coefficient_count, const int16_t* in, int length,
                              int16_t* state, int state_length, int16_t* state_low, int state_low_length, int16_t* out,
                              int16_t* out_low, int /*out_low_length*/) {
  for (int i = 0; i < length; ++i) {
    int64_t sum_q12 = in[i] << 12;
    int64_t low_sum_q24 = 0;
    for (int k = 1; k < coefficient_count; ++k) {
      // A negative index reaches into the previous block: -1 is the last, newest word of the
      // state.
      const int past = i - k;
      sum_q12 -= a_q12[k] * (past >= 0 ? out[past] : state[state_length + past]);
      low_sum_q24 -= a_q12[k] * (past >= 0 ? out_low[past] : state_low[state_low_length + past]);
    }
    sum_q12 += low_sum_q24 >> 12;
    // `out` gets the rounded whole part and `out_low` the signed rest in Q12: a sum of 10000 gives
    // 2 and 10000 - 8192 = 1808.
    out[i] = Wrap16(RoundingShiftRight(sum_q12, 12));
    out_low[i] = Wrap16(sum_q12 - (out[i] << 12));
  }
  // Only after the loop, whose first outputs still read the old states.
  AppendToHistory(state, state_length, out, length);
  AppendToHistory(state_low, state_low_length, out_low, length);
  return length;
}

void SigLib_AllPoleFilterQ12(const int16_t* in, int16_t* out, const int16_t* a_q12, int coefficient_count, int length) {
  // Here a_q12[0] scales the input. The convolution starts at k = 1, as out[i] is not yet written.
  for (int i = 0; i < length; ++i) out[i] = RoundQ12(a_q12[0] * in[i] - Convolve(a_q12, 1, coefficient_count, out + i));
}

void SigLib_AllZeroFilterQ12(const int16_t* in, int16_t* out, const int16_t* b_q12, int16_t coefficient_count,
                             int16_t length) {
  // `out` must not overwrite inputs that later outputs still read back, so this does not work in
  // place.
  for (int i = 0; i < length; ++i) out[i] = RoundQ12(Convolve(b_q12, 0, coefficient_count, in + i));
}

}  // namespace vozerididozirar
