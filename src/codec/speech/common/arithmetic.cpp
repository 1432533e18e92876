/*
 * Approximates the sigmoid from tables, and division and inversion by a short inverse estimate
 * with one correction step.
 */
#include "codec/speech/common/arithmetic.h"

namespace varadid::speech {
namespace {

/// A divisor shifted up to 31 bits, with a 14-bit estimate of its inverse.
struct Divisor {
  explicit Divisor(int32_t value) {
    if (value == 0) value = 1;
    headroom = Headroom(value);
    normalised = value << headroom;
    // The top half of `normalised` has a magnitude of at least 16384, so the quotient is at most
    // 32767 and fits 16 bits. For 3, the headroom is 29, the top half 24576 and the inverse 21845.
    inverse = Wrap16((kInt32Max >> 2) / (normalised >> 16));
  }

  int headroom;
  int32_t normalised;
  int32_t inverse;
};

int32_t ScaleQuotient(int32_t quotient, int right_shift) {
  // Limits the shift counts, because shifting 32 bits by 32 or more is undefined.
  if (right_shift <= 0) return lshiftSat32(quotient, std::min(-right_shift, 31));
  return right_shift < 32 ? quotient >> right_shift : 0;
}

}  // namespace

int32_t SpeechCodec_SigmoidQ15(int32_t x_q5) {
  static constexpr int32_t kSlopesQ10[] = {237, 153, 73, 30, 12, 7};
  static constexpr int32_t kPositiveQ15[] = {16384, 23955, 28861, 31213, 32178, 32548};
  static constexpr int32_t kNegativeQ15[] = {16384, 8812, 3906, 1554, 589, 219};
  constexpr int32_t kLimitQ5 = 6 * 32;

  // These limits also keep `piece` within the tables: 191 >> 5 is 5. For 40, piece 1 gives 23955 +
  // 153 * 8 = 25179.
  if (x_q5 >= kLimitQ5) return kInt16Max;
  if (x_q5 <= -kLimitQ5) return 0;
  const int32_t magnitude = x_q5 < 0 ? -x_q5 : x_q5;
  const int piece = magnitude >> 5;
  const int32_t rise = kSlopesQ10[piece] * (magnitude & 31);
  return x_q5 < 0 ? kNegativeQ15[piece] - rise : kPositiveQ15[piece] + rise;
}

int32_t SpeechEnc_DivideVarQ(int32_t a, int32_t b, int q) {
  const Divisor divisor(b);
  const int headroom = Headroom(a);
  const int32_t dividend = a << headroom;
  const int32_t estimate = mulwb(dividend, divisor.inverse);
  // What the estimate missed, turned into a correction below. For 6 / 3 with q = 16, the final
  // shift is 29 + 28 - 29 - 16 = 12 and the result 131071, one less than 2 << 16.
  const int32_t remainder = WrappingSub32(dividend, smmul(divisor.normalised, estimate) << 3);
  return ScaleQuotient(mlawb(estimate, remainder, divisor.inverse), 29 + headroom - divisor.headroom - q);
}

int32_t SpeechEnc_InverseVarQ(int32_t b, int q) {
  const Divisor divisor(b);
  // The product is close to 2^29, which the shift drops; the estimate's error remains.
  const int32_t error_q32 = -mulwb(divisor.normalised, divisor.inverse) << 3;
  return ScaleQuotient(mlaww(divisor.inverse << 16, error_q32, divisor.inverse), 61 - divisor.headroom - q);
}

}  // namespace varadid::speech
