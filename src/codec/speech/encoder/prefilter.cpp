/*
 * Turns a frame into the weighted signal that the quantiser aims for, one subframe at a time. Each
 * subframe passes through a warped whitening filter, a gain with a tilt, and the removal of
 * low-frequency and harmonic shape. The filter memories live in the state and run on across
 * subframes and frames, so frames must come in order and each only once.
 */
#include "codec/speech/encoder/prefilter.h"

#include <span>
#include <utility>

namespace varadid::speech {
namespace {

/// The prediction residual with all-pass sections in place of the delays; a plain FIR filter without warping.
void SpeechEnc_WarpedFirFilter(std::array<int32_t, kMaxShapingOrder + 1>& state_q14, std::span<int16_t> residual,
                               const ShapingFilterQ13& filter_q13, const int16_t* in, int32_t warping_q16, int order) {
  for (int16_t& out : residual) {
    // Without warping this is a delay line: for order 2, a state of a, b becomes x, a, b, and the
    // prediction is a * filter[0] + b * filter[1]. With warping, each section also reads the state
    // one place further on, hence the extra element.
    int32_t tap_q14 = mlawb(state_q14[0], state_q14[1], warping_q16);
    state_q14[0] = *in << 14;
    int32_t prediction_q11 = mulwb(tap_q14, filter_q13[0]);
    for (int k = 1; k < order; ++k) {
      const int32_t next_q14 = mlawb(state_q14[k], WrappingSub32(state_q14[k + 1], tap_q14), warping_q16);
      state_q14[k] = std::exchange(tap_q14, next_q14);
      prediction_q11 = mlawb(prediction_q11, tap_q14, filter_q13[k]);
    }
    state_q14[order] = tap_q14;
    out = sat16(*in++ - rshr(prediction_q11, 11));
  }
}

/// Applies the prefilter gain, with a second tap that offsets the low-pass effect of the harmonic boost.
void ScaleAndTilt(SpeechPrefilterState& state, const SpeechEncFrame& frame, int k, int32_t harmonic_gain_q12,
                  std::span<const int16_t> residual, int32_t* out_q12) {
  const int32_t tilt_q26 =
      3355443 + mulbb(frame.harmBoostQ14[k], harmonic_gain_q12) + mulbb(frame.codingQualityQ14, 410);
  const int32_t b0_q12 = rshr(frame.gainsPreQ14[k], 2);
  // Q26 times Q14 less 16 bits is Q24, and 12 more give Q12. With a gain of 16384 and no boost or
  // quality term, b0 is 4096 and b1 is -205, so 5 percent of the previous sample is taken off.
  const int32_t b1_q12 = sat16(rshr(mulwb(tilt_q26, -frame.gainsPreQ14[k]), 12));
  for (const int16_t sample : residual) {
    *out_q12++ = mlabb(mulbb(sample, b0_q12), std::exchange(state.harmHpState, sample), b1_q12);
  }
}

/// Removes the tilt, the low-frequency shape and the pitch harmonics.
void RemoveLongShapes(SpeechPrefilterState& state, const SpeechEncFrame& frame, int k, int32_t harmonic_gain_q12,
                      std::span<const int32_t> in_q12, int16_t* out) {
  const int lag = frame.voiced() ? frame.pitchLags[k] : state.prefilterLagPrev;
  // The three taps weigh 1/4, 1/2 and 1/4 and so add up to the gain. A lag of zero points at no
  // earlier period and turns them off.
  const int32_t side_tap_q12 = lag > 0 ? harmonic_gain_q12 >> 2 : 0;
  const int32_t middle_tap_q12 = lag > 0 ? harmonic_gain_q12 >> 1 : 0;
  const auto ring = [&state](int index) -> int16_t& {
    // A negative index wraps correctly only if the buffer size is a power of two, which the mask
    // at the end relies on as well.
    return state.ltpShapeBuffer[static_cast<uint32_t>(index) % state.ltpShapeBuffer.size()];
  };

  int index = state.ltpShapeIndex;
  for (const int32_t x_q12 : in_q12) {
    // The ring fills downwards and the current sample will go to index - 1, so index + lag - 1 is
    // exactly one lag back.
    const int32_t harmonics_q12 =
        (ring(index + lag - 2) + ring(index + lag)) * side_tap_q12 + ring(index + lag - 1) * middle_tap_q12;
    // One word holds two coefficients: the low half weighs the MA state, the high half the AR
    // state. Both states must still be those of the previous sample.
    const int32_t low_q10 =
        mlawt(mulwb(state.lfMaShapeQ12, frame.lfShapeQ14[k]), state.lfArShapeQ12, frame.lfShapeQ14[k]);
    state.lfArShapeQ12 = WrappingSub32(x_q12, mulwb(state.lfArShapeQ12, frame.tiltQ14[k]) << 2);
    state.lfMaShapeQ12 = WrappingSub32(state.lfArShapeQ12, low_q10 << 2);
    // Stores the sample before the harmonics are subtracted, so the next period is predicted from
    // the unreduced signal.
    ring(--index) = sat16(rshr(state.lfMaShapeQ12, 12));
    *out++ = sat16(rshr(WrappingSub32(state.lfMaShapeQ12, harmonics_q12), 12));
  }
  state.ltpShapeIndex = index & Wrap32(state.ltpShapeBuffer.size() - 1);
}

}  // namespace

void SpeechEnc_Prefilter(SpeechEncState& state, const SpeechEncFrame& frame, int16_t* weighted,
                         const int16_t* frame_start) {
  const int length = state.subframeLength;
  std::array<int16_t, kMaxSubframeLength> storage;
  std::array<int32_t, kMaxSubframeLength> scaled_q12;
  const auto residual = std::span(storage).first(length);

  for (int k = 0; k < kSubframes; ++k) {
    // A boost lowers the harmonic gain: a gain of 0.5 and a boost of 0.25 give 8192 * 12288 >> 16
    // = 1536, or 0.375 in Q12.
    const int32_t harmonic_gain_q12 = mulwb(frame.harmShapeGainQ14[k], kOneQ14 - frame.harmBoostQ14[k]);
    SpeechEnc_WarpedFirFilter(state.prefilter.arShapeState, residual, frame.ar1Q13[k], frame_start + k * length,
                              state.warpingQ16, state.shapingLpcOrder);
    ScaleAndTilt(state.prefilter, frame, k, harmonic_gain_q12, residual, scaled_q12.data());
    RemoveLongShapes(state.prefilter, frame, k, harmonic_gain_q12, std::span(scaled_q12).first(length),
                     weighted + k * length);
  }
  // Set after the loop, so that all subframes of an unvoiced frame use the lag left by the frame
  // before.
  state.prefilter.prefilterLagPrev = frame.pitchLags.back();
}

}  // namespace varadid::speech
