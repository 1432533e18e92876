/*
 * Checks the small numeric, memory and processor helpers and the engine's high-pass filter. The
 * helpers are called with edge values and compared with constants worked out by hand. The filter
 * is judged twice, by the offset and amplitude it leaves in a tone and sample by sample against a
 * reference model; its state is initialised once per rate and then carried from block to block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

#include <ravoaudio/utilities.h>

#include "support/fixed_resamplers.h"
#include "support/high_pass_reference.h"
#include "support/signals.h"
#include "system/aligned_memory.h"
#include "system/cpu_features.h"
#include "system/sample_utilities.h"

namespace {

using namespace varadid;
using namespace vozerididozirar;

TEST(SampleUtilities, LookAtEveryFifthSampleForAPeakAndAtAllForSilence) {
  // Indices 0, 5 and 10 are the ones looked at. The 900 at index 1 is therefore missed and 10
  // samples give |-7| = 7, while 12 samples reach INT16_MIN, whose magnitude 32768 does not fit in
  // 16 bits. No samples give -1.
  const int16_t samples[12] = {0, 900, 0, 0, 0, -7, 0, 0, 0, 0, INT16_MIN, 0};
  EXPECT_EQ(SampledPeakAbs(samples, 0), -1);
  EXPECT_EQ(SampledPeakAbs(samples, 10), 7);
  EXPECT_EQ(SampledPeakAbs(samples, 12), 32768);
  EXPECT_TRUE(IsAllZero(samples + 6, 4));
  EXPECT_FALSE(IsAllZero(samples + 6, 5));
  EXPECT_FALSE(IsAllZero(samples + 1, 1));
  EXPECT_TRUE(IsAllZero(samples + 1, 0));
}

TEST(SampleUtilities, RoundHalvesAwayFromZero) {
  // The value 1e30 is beyond the integer range and ends at its upper limit.
  for (auto [value, expected] : {std::pair{2.5, 3}, {-2.5, -3}, {-0.5, -1}, {0.49, 0}, {0, 0}, {1e30, INT32_MAX}}) {
    EXPECT_EQ(RoundToInt(value), expected) << value;
  }
}

TEST(SampleUtilities, TheExportedConversionsRefuseAMissingBuffer) {
  // Lengths are in bytes: 8 bytes are two floats and 4 bytes two samples. The last elements are
  // checked afterwards to show that a refused call writes nothing.
  float floats[2] = {0.5f, 0.5f};
  int16_t samples[2] = {7, 7};
  EXPECT_EQ(ConvertFloatTo16Bit(nullptr, samples, 8), -1);
  EXPECT_EQ(ConvertFloatTo16Bit(floats, nullptr, 8), -1);
  EXPECT_EQ(S16ToFloat(nullptr, floats, 4), 0);
  EXPECT_EQ(S16ToFloat(samples, nullptr, 4), 0);
  EXPECT_EQ(samples[1], 7);
  EXPECT_EQ(floats[1], 0.5f);
}

TEST(EngineHighPass, RemovesAnOffsetAndKeepsSpeechFrequencies) {
  for (int rate_hz : {8000, 16000}) {
    test::Pcm samples(rate_hz);
    for (int i = 0; i < rate_hz; ++i)
      samples[i] = RoundToInt(20'000 + 10'000 * std::sin(2 * M_PI * 1000 * i / rate_hz));
    EngineHighPassState state;
    EngineHighPass_Init(&state, rate_hz);
    for (int start = 0; start < rate_hz; start += 80) EngineHighPass_Filter(&state, &samples[start], 80);

    double sum = 0;
    double energy = 0;
    // The last 4000 samples leave out the filter's settling and hold whole periods of the tone,
    // 500 at 8000 Hz and 250 at 16000 Hz. The tone thus sums to zero and the mean is the offset
    // that remains. A sine's mean square is half its squared amplitude, hence the factor 2 below.
    for (int sample : std::span(samples).last(4000)) {
      sum += sample;
      energy += sample * sample;
    }
    EXPECT_NEAR(sum / 4000, 0, 2) << rate_hz;
    EXPECT_NEAR(std::sqrt(2 * energy / 4000), 10'000, 500) << rate_hz;
  }
}

/// The same section as the capture high-pass, so the capture filter's model judges it: the feedback keeps half of each
/// past output whole and a 15-bit fraction beside it. A full-scale square clips and overshoots to more than twice full
/// scale, where a high part of 16 bits would wrap and turn a loud half-cycle into one of the other sign.
TEST(EngineHighPass, FollowsTheCaptureFiltersArithmeticToTheBitThroughClipping) {
  for (int rate_hz : {8000, 16000, 32000}) {
    const test::Pcm clipped = test::Concat(test::Square(100, rate_hz, 0.3), test::Pcm(rate_hz / 10, INT16_MIN));
    const test::Pcm input = test::Concat(test::reference::VariedSignal(rate_hz, 2), clipped);
    test::Pcm filtered = input;
    EngineHighPassState state;
    EngineHighPass_Init(&state, rate_hz);
    // Blocks of varied length: the history carries over.
    for (size_t start = 0, length = 1; start < filtered.size(); start += length, length = length % 181 + 37) {
      // The lengths run 1, 38, 75, 112, 149, 186 and then 186 % 181 + 37 = 42; the last block is
      // cut to what remains.
      length = std::min(length, filtered.size() - start);
      EXPECT_EQ(EngineHighPass_Filter(&state, &filtered[start], static_cast<int32_t>(length)), 0);
    }
    test::Pcm expected = input;
    reference::HighPass(rate_hz == 8000).Filter(expected.data(), static_cast<int>(expected.size()));
    const auto [got, want] = std::ranges::mismatch(filtered, expected);
    // The message dereferences both iterators, which is valid because it is evaluated only after a
    // mismatch.
    EXPECT_TRUE(got == filtered.end()) << rate_hz << " Hz, sample " << got - filtered.begin() << ": " << *got
                                       << " instead of " << *want;
  }
}

TEST(AlignedMemory, GivesUsableAlignedBlocksOrNull) {
  for (size_t alignment : {1, 2, 16, 4096}) {
    const auto block = MakeAlignedArray<uint8_t>(100, alignment);
    ASSERT_TRUE(block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % alignment, 0u);
    EXPECT_EQ(block[99], 0);
  }
  // Refused are an empty block, a zero alignment, one that is not a power of two, and a size to
  // which 16 cannot be added without wrapping.
  for (auto [size, alignment] : {std::pair<size_t, size_t>{0, 16}, {100, 0}, {100, 12}, {SIZE_MAX - 8, 16}}) {
    EXPECT_EQ(AllocateAligned(size, alignment), nullptr) << size << " at " << alignment;
  }
}

TEST(CpuFeatures, AgreeWithTheCompilersProbe) {
  EXPECT_EQ(CpuFeatureProbe(kCpuFeatureSse2), 1);
  EXPECT_EQ(CpuFeatureProbe(kCpuFeatureSse3), __builtin_cpu_supports("sse3") != 0);
  EXPECT_EQ(CpuFeatureProbe(CpuFeature{7}), 0);
  EXPECT_GE(AvailableCoreCount(), 1);
}

}  // namespace
