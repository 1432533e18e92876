/*
 * Convolves a float signal with fixed coefficients, in a scalar and an SSE2 form chosen at run
 * time. Both store the coefficients reversed, so that each output is a dot product running
 * forwards from the oldest sample to the newest. They carry the last inputs from one Apply() to
 * the next, so each signal needs its own filter and its blocks must arrive in order.
 */
#include "signal/fir_filter.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "signal/sum_lanes.h"
#include "system/aligned_memory.h"
#include "system/checks.h"
#include "system/cpu_features.h"

namespace vozerididozirar {
namespace {

class FIRFilterC final : public FIRFilter {
 public:
  FIRFilterC(const float* coefficients, int count)
      : reversed_(std::reverse_iterator(coefficients + count), std::reverse_iterator(coefficients)),
        history_(count - 1) {}

  void Apply(const float* input, int length, float* output) override {
    const int history = static_cast<int>(history_.size());
    for (int i = 0; i < length; ++i) {
      float sum = 0;
      int tap = 0;
      // With 3 taps, output 0 takes two samples from the history and one from the input; from
      // output 2 on, all come from the input.
      for (; i + tap < history; ++tap) sum += reversed_[tap] * history_[i + tap];
      for (; tap <= history; ++tap) sum += reversed_[tap] * input[i + tap - history];
      output[i] = sum;
    }
    // A block shorter than the history replaces only part of it: with 5 samples kept and 2 new
    // ones, the latest 3 move to the front.
    const int fresh = std::min(length, history);
    std::copy_n(input + length - fresh, fresh, std::shift_left(history_.begin(), history_.end(), fresh));
  }

 private:
  const std::vector<float> reversed_;
  std::vector<float> history_;  // The last inputs, one fewer than the taps.
};

class FIRFilterSSE2 final : public FIRFilter {
 public:
  FIRFilterSSE2(const float* coefficients, int count, int max_input_length)
      : taps_((count + 3) / 4 * 4),
        max_input_length_(max_input_length),
        reversed_(MakeAlignedArray<float>(taps_, alignof(__m128))),
        signal_(taps_ - 1 + max_input_length) {
    // Five coefficients are padded to 8 and start at index 3. The padding thus meets the oldest
    // samples, and the first coefficient still meets the newest.
    std::reverse_copy(coefficients, coefficients + count, &reversed_[taps_ - count]);
  }

  void Apply(const float* input, int length, float* output) override {
    // signal_ has room for just this many samples after the history.
    RAVO_CHECK_LE(length, max_input_length_);
    const int history = taps_ - 1;
    float* signal = signal_.data();
    std::copy_n(input, length, signal + history);
    for (int i = 0; i < length; ++i) {
      __m128 lanes = _mm_setzero_ps();
      for (int tap = 0; tap < taps_; tap += 4) {
        // The window into the signal moves by one float per output, so its load is unaligned; the
        // coefficients are read in whole aligned vectors.
        lanes = _mm_add_ps(lanes, _mm_mul_ps(_mm_loadu_ps(signal + i + tap), _mm_load_ps(&reversed_[tap])));
      }
      output[i] = SumLanes(lanes);
    }
    // The ranges overlap when the block is shorter than the history, which memcpy would not allow.
    std::memmove(signal, signal + length, history * sizeof(float));
  }

 private:
  const int taps_;  // Padded with zeros to whole vectors.
  const int max_input_length_;
  const AlignedArray<float> reversed_;
  std::vector<float> signal_;  // The history, followed by room for a block.
};

}  // namespace

std::unique_ptr<FIRFilter> FIRFilter::NewFilter(const float* coefficients, int coefficient_count,
                                                int max_input_length) {
  if (coefficients == nullptr || coefficient_count <= 0 || max_input_length <= 0) return nullptr;
  if (CpuFeatureProbe(kCpuFeatureSse2) != 0) {
    return std::make_unique<FIRFilterSSE2>(coefficients, coefficient_count, max_input_length);
  }
  // This form needs no block buffer, so the maximum length is not passed on.
  return std::make_unique<FIRFilterC>(coefficients, coefficient_count);
}

}  // namespace vozerididozirar
