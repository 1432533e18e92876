/*
 * Works out the coefficients of two input filters and runs both through one biquad routine, whose
 * memory stays in the caller's state between frames. The transition low-pass blends its
 * coefficients from a table by a frame counter that it advances itself. The high-pass follows the
 * pitch of the previous frame through two smoothers and computes its coefficients from the result.
 */
#include "input_filters.h"

#include "notation.h"

namespace reference {

using namespace speech;

namespace {

/// From the widest to the narrowest: b0, b1, b2, a0, a1 in Q28.
constexpr int64_t kTransitionRows[5][5] = {
    {250767114, 501534038, 250767114, 506393414, 239854379}, {209867381, 419732057, 209867381, 411067935, 169683996},
    {170987846, 341967853, 170987846, 306733530, 116694253}, {131531482, 263046905, 131531482, 185807084, 77959395},
    {89306658, 178584282, 89306658, 35497197, 57401098},
};

// Blends from the nearer row because `Mlawb` reads its last argument as signed 16 bits: 49152
// becomes a step of 16384 back from the next row, and 32768 itself, which would turn negative, is
// a plain average.
varadid::speech::Biquad<int32_t> TransitionTaps(int64_t row, int64_t fraction_q16) {
  std::array<int64_t, 5> taps;
  for (int i = 0; i < 5; ++i) {
    if (row >= 4) {
      taps[i] = kTransitionRows[4][i];
    } else if (fraction_q16 <= 0) {
      taps[i] = kTransitionRows[row][i];
    } else {
      const int64_t here = kTransitionRows[row][i];
      const int64_t next = kTransitionRows[row + 1][i];
      taps[i] = fraction_q16 < 32768    ? Mlawb(here, next - here, fraction_q16)
                : fraction_q16 == 32768 ? (here + next) >> 1
                                        : Mlawb(next, here - next, 65536 - fraction_q16);
    }
  }
  const auto t = [&](int i) { return static_cast<int32_t>(taps[i]); };
  return {{t(0), t(1), t(2)}, {t(3), t(4)}};
}

}  // namespace

void SpeechTransitionLowpass(SpeechTransitionState& state, std::span<const int16_t> in, std::span<int16_t> out) {
  if (state.frame == 0) {
    std::copy(in.begin(), in.end(), out.begin());
    return;
  }
  varadid::speech::Biquad<int32_t> taps;
  const int64_t steps = state.widening ? 256 : 128;
  if (state.frame < steps) {
    // Widening walks the table backwards: its frame 1 gives 255 << 10, row 3 with fraction 64512,
    // where narrowing gives row 0 with fraction 2048.
    const int64_t fac = state.widening ? (256 - state.frame) << 10 : state.frame << 11;
    taps = TransitionTaps(fac >> 16, fac & 0xFFFF);
    ++state.frame;
  } else {
    taps = TransitionTaps(state.widening ? 0 : 4, 0);
  }
  varadid::speech::SpeechCodec_BiquadAlt(in.data(), taps, state.filter, out.data(), static_cast<int>(in.size()));
}

int64_t SpeechAdaptiveHighpass(SpeechHighpassState& state, const SpeechHighpassFrame& frame,
                               std::span<const int16_t> in, std::span<int16_t> out) {
  if (frame.previousVoiced) {
    const int64_t pitch_hz_q16 = (frame.rateKhz * int64_t{65536000}) / frame.previousLag;
    int64_t log_q7 = Lin2Log(pitch_hz_q16) - 2048;
    const int64_t q = frame.qualityQ15;
    // The squared quality pulls the logarithm towards 809, about 80 Hz: a quality of 16384 removes
    // a quarter of the distance.
    log_q7 -= Mulwb(Mulwb(q << 2, q), log_q7 - 809);
    log_q7 += (19661 - q) >> 9;
    int64_t delta = log_q7 - (state.smooth1Q15 >> 8);
    // Falls count three times, so a difference of -17 already reaches the limit.
    if (delta < 0) delta *= 3;
    delta = std::clamp<int64_t>(delta, -51, 51);
    state.smooth1Q15 = Mlawb(state.smooth1Q15, (frame.activityQ8 << 1) * delta, 6554);
  }
  // This runs after unvoiced frames too, so the cut-off keeps gliding towards the last level set
  // by a voiced one.
  state.smooth2Q15 = Mlawb(state.smooth2Q15, state.smooth1Q15 - state.smooth2Q15, 983);
  const int64_t cutoff_hz = std::clamp<int64_t>(Log2Lin(state.smooth2Q15 >> 8), 80, 150);

  const int64_t fc_q19 = (1482 * cutoff_hz) / frame.rateKhz;
  const int64_t r_q28 = (int64_t{1} << 28) - 471 * fc_q19;
  const int64_t r_q22 = r_q28 >> 6;
  // The three input taps sum to zero, which takes out a constant offset.
  const varadid::speech::Biquad<int32_t> filter = {
      {static_cast<int32_t>(r_q28), static_cast<int32_t>(-2 * r_q28), static_cast<int32_t>(r_q28)},
      {static_cast<int32_t>(Mulww(r_q22, Mulww(fc_q19, fc_q19) - (int64_t{1} << 23))),
       static_cast<int32_t>(Mulww(r_q22, r_q22))}};
  varadid::speech::SpeechCodec_BiquadAlt(in.data(), filter, state.filter, out.data(), static_cast<int>(in.size()));
  return cutoff_hz;
}

}  // namespace reference
