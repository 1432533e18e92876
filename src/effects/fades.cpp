/*
 * Changes the loudness of 16-bit samples step by step and cross-fades two signals, in fixed point.
 * Scale applies one gain, Blend two that add up to 1, and the ts_ functions move the weight along.
 * ts_FadeOut and ts_Ramp count in Q20, 64 steps to one of Q14, so that changes too small for Q14
 * still add up.
 */
#include "effects/fades.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "signal/fixed_point.h"

namespace varadid {
namespace {

using namespace vozerididozirar::fixed_point;

int16_t Scale(int16_t sample, int64_t gain_q14) { return Wrap16(RoundingShiftRight(gain_q14 * sample, 14)); }

int16_t Blend(int16_t from, int16_t to, int64_t from_weight_q14) {
  return Wrap16(RoundingShiftRight(from_weight_q14 * from + (kOneQ14 - from_weight_q14) * to, 14));
}

/// In the middle of its step, so that shifting back rounds.
int64_t ToQ20(int64_t gain_q14) { return gain_q14 * 64 + 32; }

}  // namespace

void ts_FadeOverPeriod(int channels, int16_t* output, int output_samples, int total_samples, const int16_t* tail,
                       int tail_samples, int period) {
  const int output_frames = output_samples / channels;
  const int tail_frames = tail_samples / channels;
  const int fade_frames = std::min({period, output_frames, tail_frames});

  int16_t* next = output + ptrdiff_t{output_frames - fade_frames} * channels;
  // Dividing by one more than the frame count keeps both ends mixed: 3 frames give a step of 4096
  // and weights of 12288, 8192 and 4096. It also avoids a division by 0 when there is nothing to
  // fade.
  const int32_t step_q14 = kOneQ14 / (fade_frames + 1);
  for (int frame = 1; frame <= fade_frames; ++frame) {
    const int32_t weight_q14 = kOneQ14 - frame * step_q14;
    for (int channel = 0; channel < channels; ++channel, ++next) *next = Blend(*next, *tail++, weight_q14);
  }

  // Negative when `total_samples` is less than `output_samples`; nothing is appended then.
  const int rest_frames = std::min(tail_frames - fade_frames, total_samples / channels - output_frames);
  if (rest_frames > 0) std::memmove(next, tail, sizeof(int16_t) * rest_frames * channels);
}

void ts_MixFade(const int16_t* from, const int16_t* to, int length, int16_t* weight_q14, int16_t decrement_q14,
                int16_t* output) {
  for (int i = 0; i < length; ++i) {
    output[i] = Blend(from[i], to[i], *weight_q14);
    *weight_q14 = Wrap16(*weight_q14 - decrement_q14);
  }
}

void ts_FadeOut(int16_t* signal, int16_t slope_q20, int length) {
  int64_t gain_q20 = ToQ20(kOneQ14);
  // With a slope of 1, the first 33 samples get a gain of 16384 and the next one 16383.
  for (int i = 0; i < length; ++i, gain_q20 -= slope_q20) signal[i] = Scale(signal[i], gain_q20 >> 6);
}

int ts_Ramp(const int16_t* input, int length, int gain_q14, int32_t increment_q20, int16_t* output) {
  int64_t gain_q20 = ToQ20(gain_q14);
  for (int i = 0; i < length; ++i) {
    output[i] = Scale(input[i], gain_q14);
    gain_q20 = std::max<int64_t>(gain_q20 + increment_q20, 0);
    // The cap applies to the Q14 gain alone; the Q20 gain may run on above 1, and has 64 bits for
    // it.
    gain_q14 = static_cast<int>(std::min<int64_t>(gain_q20 >> 6, kOneQ14));
  }
  return gain_q14;
}

void ts_FadeIn(const int16_t* input, int length, int16_t* gain_q14, int16_t increment_q20, int16_t* output) {
  *gain_q14 = Wrap16(ts_Ramp(input, length, *gain_q14, increment_q20, output));
}

}  // namespace varadid
