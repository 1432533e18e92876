/*
 * Scales prediction coefficients by rising powers of a chirp, and runs the step-down recursion
 * that tells whether a filter is stable. The two wrappers bring Q12 or Q24 coefficients to the Q16
 * that the recursion works in.
 */
#include "codec/speech/common/lpc.h"

#include "codec/speech/common/arithmetic.h"

namespace varadid::speech {

void SpeechCodec_BwExpander(LpcQ12& lpc, int order, int32_t chirp_q16) {
  int32_t power_q16 = chirp_q16;
  for (int i = 0; i < order; ++i) {
    lpc[i] = Wrap16(rshr(WrappingMul32(lpc[i], power_q16), 16));
    // Adding power * (chirp - 1) gives the next power; multiplying by the chirp itself would pass
    // 32 bits when both are near 1.0.
    power_q16 += rshr(WrappingMul32(power_q16, chirp_q16 - kOneQ16), 16);
  }
}

void SpeechCodec_BwExpander32(WideLpc& lpc, int order, int32_t chirp_q16) {
  int32_t power_q16 = chirp_q16;
  for (int i = 0; i < order; ++i) {
    lpc[i] = mulww(lpc[i], power_q16);
    power_q16 = mulww(power_q16, chirp_q16);
  }
}

// Steps the order down one at a time; each step lays one reflection coefficient bare.
InversePredictionGain SpeechCodec_LpcInversePredGainCore(WideLpc lpc_q16, int order) {
  constexpr uint32_t kStableLimitQ16 = 65520;  // 0.99975
  int32_t gain_q30 = 1 << 30;
  for (int k = order - 1; k >= 0; --k) {
    if (Magnitude32(lpc_q16[k]) > kStableLimitQ16) return {true, gain_q30};
    // The limit above leaves room for this shift to Q31.
    const int32_t reflection_q31 = -lpc_q16[k] << 15;
    // 1 - r^2: a reflection of 0.5 leaves 0.75 of the energy, and its inverse below is 1.333 in
    // Q16.
    const int32_t remaining_q30 = (kInt32Max >> 1) - smmul(reflection_q31, reflection_q31);
    gain_q30 = smmul(gain_q30, remaining_q30) << 2;

    const int32_t inverse_q16 = SpeechEnc_InverseVarQ(remaining_q30, 46);
    const int headroom = Headroom(inverse_q16);
    // Each step reads the coefficients from both ends, so it needs the values from before the loop
    // overwrites them.
    const WideLpc higher = lpc_q16;
    for (int n = 0; n < k; ++n) {
      const int32_t stepped = WrappingSub32(higher[n], smmul(higher[k - n - 1], reflection_q31) << 1);
      lpc_q16[n] = ShiftLeft(smmul(stepped, inverse_q16 << headroom), 16 - headroom);
    }
  }
  return {false, gain_q30};
}

InversePredictionGain SpeechCodec_LpcInversePredGain(const LpcQ12& lpc_q12, int order) {
  WideLpc lpc_q16{};
  for (int i = 0; i < order; ++i) lpc_q16[i] = lpc_q12[i] << 4;
  return SpeechCodec_LpcInversePredGainCore(lpc_q16, order);
}

InversePredictionGain SpeechCodec_LpcInversePredGainQ24(const WideLpc& lpc_q24, int order) {
  WideLpc lpc_q16{};
  for (int i = 0; i < order; ++i) lpc_q16[i] = rshr(lpc_q24[i], 8);
  return SpeechCodec_LpcInversePredGainCore(lpc_q16, order);
}

}  // namespace varadid::speech
