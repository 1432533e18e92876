#include "system/sample_utilities.h"

#include <ravoaudio/utilities.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <span>

#include "system/file.h"

namespace varadid {

int32_t SampledPeakAbs(const int16_t* samples, int32_t count) {
  constexpr int32_t kStride = 5;
  int32_t peak = -1;
  for (int32_t i = 0; i < count; i += kStride) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

int32_t RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp<double>(value + std::copysign(0.5, value), INT32_MIN, INT32_MAX));
}

bool IsAllZero(const int16_t* samples, int32_t count) {
  return count < 1 || std::all_of(samples, samples + count, [](int16_t sample) { return sample == 0; });
}

void FillInt16(int16_t* destination, int16_t value, int32_t count) { std::fill_n(destination, count, value); }

int32_t DumpCapturePcm(const void* bytes, int32_t length) {
  static const vozerididozirar::ScopedFile file = vozerididozirar::OpenUtf8File("capture.pcm", "wb");
  if (!file || !bytes || length <= 0) return 0;
  return static_cast<int32_t>(std::fwrite(bytes, length, 1, file.get()));
}

int32_t EngineHighPass_Init(EngineHighPassState* state, int32_t sample_rate_hz) {
  constexpr std::array<int16_t, 5> kNarrowBandQ12 = {3798, -7596, 3798, 7807, -3733};
  constexpr std::array<int16_t, 5> kWideBandQ12 = {4012, -8024, 4012, 8002, -3913};
  state->coefficients_q12 = sample_rate_hz == 8000 ? kNarrowBandQ12 : kWideBandQ12;
  FillInt16(state->x.data(), 0, static_cast<int32_t>(state->x.size()));
  state->y.fill(0);
  return 0;
}

int32_t EngineHighPass_Filter(EngineHighPassState* state, int16_t* samples, int32_t count) {
  const auto [b0, b1, b2, minus_a1, minus_a2] = state->coefficients_q12;
  auto& [y, x, coefficients] = *state;
  // With these coefficients no sum can leave 32 bits, whatever the history holds.
  for (int16_t& sample : std::span(samples, std::max(count, 0))) {
    const int32_t low_feedback = (y[1] * minus_a1 + y[3] * minus_a2) >> 15;
    const int32_t feedback_q12 = (low_feedback + y[0] * minus_a1 + y[2] * minus_a2) * 2;
    const int32_t output_q12 = feedback_q12 + sample * b0 + x[0] * b1 + x[1] * b2;

    x = {sample, x[0]};
    y = {output_q12 >> 13, (output_q12 & 0x1FFF) * 4, y[0], y[1]};
    sample = static_cast<int16_t>(std::clamp((output_q12 + 2048) >> 12, INT16_MIN, INT16_MAX));
  }
  return 0;
}

}  // namespace varadid

int32_t ConvertFloatTo16Bit(const float* input, int16_t* output, uint32_t input_bytes) {
  if (!input || !output || input_bytes == 0) return -1;
  // Floats between 256 and 512 lie 2^-15 apart, so adding 384 rounds the sample into the low bits of the sum.
  constexpr float kBias = 384.0f;
  constexpr int32_t kBiasBits = std::bit_cast<int32_t>(kBias);
  const size_t count = input_bytes / sizeof(float);
  for (size_t i = 0; i < count; ++i) {
    const auto bits = std::bit_cast<int32_t>(static_cast<float>(double{input[i]} + kBias));
    output[i] = static_cast<int16_t>(std::clamp(bits, kBiasBits + INT16_MIN, kBiasBits + INT16_MAX));
  }
  return static_cast<int32_t>(input_bytes / 2);
}

int32_t S16ToFloat(const int16_t* input, float* output, uint32_t input_bytes) {
  if (!input || !output) return 0;
  constexpr float kNegativeScale = 1.0f / 32768;
  constexpr float kPositiveScale = 1.0f / 32767;
  const size_t count = input_bytes / sizeof(int16_t);
  for (size_t i = 0; i < count; ++i) {
    output[i] = static_cast<float>(input[i]) * (input[i] > 0 ? kPositiveScale : kNegativeScale);
  }
  return static_cast<int32_t>(count * sizeof(float));
}
