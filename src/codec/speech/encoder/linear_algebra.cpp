/*
 * Provides the fixed-point least squares behind the long-term prediction taps. A covariance matrix
 * and a cross-correlation are built from the lagged signal, the system is solved through an L D L'
 * factorisation, and the error left by given taps can be evaluated. Matrix and correlation must
 * share one scale: the shift that SpeechEnc_CovarianceMatrix settles on is the one to hand to
 * SpeechEnc_CrossCorrelation. Solving may raise the diagonal of the caller's matrix.
 */
#include "codec/speech/encoder/linear_algebra.h"

#include <algorithm>

#include "codec/speech/common/vectors.h"

namespace varadid::speech {
namespace {

int32_t ShiftedDotProduct(const int16_t* x, const int16_t* y, int length, int shift) {
  if (shift == 0) return SpeechEnc_DotProduct(x, y, length);
  int32_t sum = 0;
  // Each product is shifted before it is added, which costs low bits but leaves the sum room to
  // grow.
  for (int i = 0; i < length; ++i) sum = WrappingAdd32(sum, (x[i] * y[i]) >> shift);
  return sum;
}

/// Fills the diagonal that starts with `sum` in row `offset` of column 0: each entry is the one before, slid by a
/// sample.
void FillDiagonal(TapMatrix& matrix, int offset, int32_t sum, const int16_t* column, int length, int shift) {
  const auto product = [&](int i) { return (column[i] * column[i - offset]) >> shift; };
  for (int j = 0; j + offset < kLtpTaps; ++j) {
    // The window slides back one sample: for j = 1 it gains the product at -1 and loses the one at
    // length - 1. The indices reach at most kLtpTaps - 1 samples before `column`, where the lagged
    // signal begins.
    if (j > 0) sum = WrappingAdd32(sum, product(-j), -product(length - j));
    matrix[j + offset][j] = matrix[j][j + offset] = sum;
  }
}

/// An inverse in two words, for a division that is good to the last bit.
struct Inverse {
  static Inverse Of(int32_t value) {
    // One Newton step: the estimate's error, 1 - value * estimate in Q24, times the estimate gives
    // the correction in Q48. Pivots of at least 512 keep the Q36 word within about 2^27.
    const int32_t coarse_q36 = SpeechEnc_InverseVarQ(value, 36);
    const int32_t coarse_q40 = coarse_q36 << 4;
    return {coarse_q36, mulww(WrappingSub32(kOneQ24, mulww(value, coarse_q40)), coarse_q40)};
  }

  int32_t TimesQ16(int32_t value) const { return smmul(value, fine_q48) + (mulww(value, coarse_q36) >> 4); }

  int32_t coarse_q36;
  int32_t fine_q48;
};

/// The matrix as L D L', with ones on the diagonal of L.
struct Factors {
  TapMatrix lower_q16;
  std::array<Inverse, kLtpTaps> inverse_diagonal;
};

/// Returns the first pivot that is below `floor`, or `floor` when the factors are complete.
int32_t TryToFactor(const TapMatrix& matrix, int32_t floor, Factors& factors) {
  TapVector diagonal{};
  for (int j = 0; j < kLtpTaps; ++j) {
    TapVector scaled_row{};
    for (int k = 0; k < j; ++k) scaled_row[k] = mulww(diagonal[k], factors.lower_q16[j][k]);
    // What remains of a matrix entry once the columns already factored are taken out; for column 0
    // that is the entry itself.
    const auto reduced = [&](int row) {
      int32_t sum = 0;
      for (int k = 0; k < j; ++k) sum = mlaww(sum, scaled_row[k], factors.lower_q16[row][k]);
      return WrappingSub32(matrix[j][row], sum);
    };

    diagonal[j] = reduced(j);
    // Stops before inverting a pivot that is too small or negative. The factors are then
    // incomplete, and the caller must try again.
    if (diagonal[j] < floor) return diagonal[j];
    factors.inverse_diagonal[j] = Inverse::Of(diagonal[j]);
    for (int row = j + 1; row < kLtpTaps; ++row) {
      factors.lower_q16[row][j] = factors.inverse_diagonal[j].TimesQ16(reduced(row));
    }
  }
  return floor;
}

Factors SpeechEnc_LdlFactor(TapMatrix& matrix) {
  constexpr int32_t kConditionQ31 = 21475;  // 1e-5
  // The product drops 32 bits from a Q31 constant, so this is 1e-5 of the mean, not the sum, of
  // the two corner entries, and at least 512.
  const int32_t floor = std::max(smmul(addSat32(matrix.front().front(), matrix.back().back()), kConditionQ31), 512);
  Factors factors{};
  for (int attempt = 1; attempt <= kLtpTaps; ++attempt) {
    const int32_t pivot = TryToFactor(matrix, floor, factors);
    if (pivot >= floor) break;
    // Raises the whole diagonal of the matrix itself and starts over. With a floor of 512, a first
    // pivot of 100 adds 412; later attempts add more floors.
    SpeechEnc_AddDiagonal(matrix, WrappingSub32(attempt * floor, pivot));
  }
  return factors;
}

}  // namespace

TapMatrix SpeechEnc_CovarianceMatrix(const int16_t* lagged, int length, int headroom, int& shift) {
  const Energy all = SpeechCodec_SumSqrShift(lagged, length + kLtpTaps - 1);
  // Shifts further until the energy has the requested leading zeros: with one present and three
  // wanted, two more bits go.
  const int own_shift = all.shift + std::max(headroom - clz(all.value), 0);
  int32_t energy = all.value >> (own_shift - all.shift);
  // Column 0 starts kLtpTaps - 1 samples into the signal, so the energy of the samples before it
  // is removed.
  energy -= ShiftedDotProduct(lagged, lagged, kLtpTaps - 1, own_shift);
  // The caller's value acts as a minimum, and the shift really used goes back through it.
  shift = std::max(shift, own_shift);

  TapMatrix matrix;
  const int16_t* const column = lagged + kLtpTaps - 1;
  FillDiagonal(matrix, 0, energy >> (shift - own_shift), column, length, shift);
  for (int offset = 1; offset < kLtpTaps; ++offset) {
    FillDiagonal(matrix, offset, ShiftedDotProduct(column, column - offset, length, shift), column, length, shift);
  }
  return matrix;
}

TapVector SpeechEnc_CrossCorrelation(const int16_t* lagged, const int16_t* target, int length, int shift) {
  TapVector cross;
  for (int j = 0; j < kLtpTaps; ++j) cross[j] = ShiftedDotProduct(lagged + kLtpTaps - 1 - j, target, length, shift);
  return cross;
}

void SpeechEnc_AddDiagonal(TapMatrix& matrix, int32_t value) {
  for (int i = 0; i < kLtpTaps; ++i) matrix[i][i] = WrappingAdd32(matrix[i][i], value);
}

void SpeechEnc_ScaleMatrixQ26(TapMatrix& matrix, int32_t factor_q26) {
  for (TapVector& row : matrix) {
    // A Q26 factor and a shift of 8 leave the entries in Q18.
    for (int32_t& entry : row) entry = MulShiftRight32(entry, factor_q26, 8);
  }
}

TapVector SpeechEnc_LdlSolve(TapMatrix& matrix, const TapVector& right_side) {
  const Factors factors = SpeechEnc_LdlFactor(matrix);
  TapVector x = right_side;
  // Forward substitution needs no division, as L has ones on its diagonal.
  for (int i = 0; i < kLtpTaps; ++i) {
    for (int j = 0; j < i; ++j) x[i] = WrappingSub32(x[i], mulww(factors.lower_q16[i][j], x[j]));
  }
  // Runs from the last tap down, since each one needs the finished values of those after it. The
  // inverse diagonal brings the result to Q16.
  for (int i = kLtpTaps - 1; i >= 0; --i) {
    x[i] = factors.inverse_diagonal[i].TimesQ16(x[i]);
    for (int j = i + 1; j < kLtpTaps; ++j) x[i] = WrappingSub32(x[i], mulww(factors.lower_q16[j][i], x[j]));
  }
  return x;
}

int32_t SpeechEnc_QuadraticResidual(const LtpTapsQ14& taps_q14, const TapMatrix& covariance, const TapVector& cross,
                                    int32_t energy) {
  // Bring the taps as close to Q16 as they and the products allow; the sums hold half the result, less what remains.
  const int32_t largest_tap = SpeechEnc_MaxAbs16(taps_q14.data(), kLtpTaps);
  const int32_t largest_entry = std::max(covariance.front().front(), covariance.back().back());
  const int product_headroom = clz(kLtpTaps * (mulwb(largest_entry, largest_tap) >> 4)) - 5;
  // A tap of 1.0, 16384, gains nothing, because doubling it would exceed 16 bits; a largest tap of
  // 6554, or 0.4, leaves room for both bits.
  const int gained = std::max(std::min({2, clz(largest_tap) - 17, product_headroom}), 0);
  const int remaining = 2 - gained;

  int32_t linear = 0;
  int32_t quadratic = 0;
  for (int i = 0; i < kLtpTaps; ++i) {
    const int32_t tap = taps_q14[i] << gained;
    // Halving the diagonal and visiting each off-diagonal pair once yields half the quadratic
    // form.
    int32_t row = mulwb(covariance[i][i] >> 1, tap);
    for (int j = i + 1; j < kLtpTaps; ++j) row = mlawb(row, covariance[i][j], taps_q14[j] << gained);
    linear = mlawb(linear, cross[i], tap);
    quadratic = mlawb(quadratic, row, tap);
  }

  // The quadratic term was scaled down by `remaining` for each of its two taps, so one of these is
  // undone to match the other terms.
  const int32_t half = WrappingAdd32(WrappingSub32(energy >> (1 + remaining), linear), quadratic << remaining);
  if (half < 1) return 1;
  // Tested before shifting, so the result saturates at half the 32-bit range instead of
  // overflowing.
  return half > kInt32Max >> (remaining + 2) ? kInt32Max >> 1 : half << (remaining + 1);
}

}  // namespace varadid::speech
