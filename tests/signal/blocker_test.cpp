/*
 * Checks that Blocker cuts a stream into overlapping windowed blocks and adds them up again to the
 * same stream, only later. A trivial processor stands between the two halves, so any difference
 * comes from the blocking itself. Further tests cover the ring buffer's limits and the window
 * shapes on which the reconstruction depends.
 */
#include "signal/blocker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "signal/window_generator.h"
#include "support/signals.h"

namespace vozerididozirar {
namespace {

// Copies the last input channel to the first output. The test puts silence in channel 0 and noise
// in channel 1, so a mix-up of channels shows.
class KeepLastChannel final : public BlockProcessor {
 public:
  void TransformBlock(const float* const* input, int frames, int num_input_channels, int,
                      float* const* output) override {
    std::copy_n(input[num_input_channels - 1], frames, output[0]);
  }
};

TEST(Blocker, RebuildsTheStreamFromOverlappingBlocks) {
  const test::Pcm noise = test::WhiteNoise(16000, 0.3);
  const std::vector<float> input(noise.begin(), noise.end());
  const std::vector<float> silence(input.size());
  // Each row is chunk, block, shift, delay. The delay is the block length less the greatest common
  // divisor of chunk and shift: 256 - gcd(160, 128) = 224, and 256 - gcd(25, 128) = 255.
  const int cases[][4] = {{160, 256, 128, 224}, {480, 64, 32, 32}, {25, 256, 128, 255}, {160, 160, 160, 0}};
  for (const auto& [chunk, block, shift, delay] : cases) {
    std::vector<float> window(block, 1);
    // Blocks overlapping by half need a window whose squares add up to one across the overlap, as
    // KBD windows do. Without overlap, a window of ones passes the samples unchanged.
    if (shift < block) WindowGenerator::KbdWindow(4, block, window.data());
    KeepLastChannel processor;
    Blocker blocker(chunk, block, 2, 1, window.data(), shift, &processor);

    std::vector<float> output(input.size());
    // The input length must be a multiple of the chunk, or the last pass would run beyond the
    // vectors.
    for (size_t done = 0; done < input.size(); done += chunk) {
      const float* in[] = {&silence[done], &input[done]};
      float* out[] = {&output[done]};
      blocker.RunChunk(in, chunk, 2, 1, out);
    }
    for (int i = 0; i < std::ssize(output); ++i) {
      ASSERT_NEAR(output[i], i < delay ? 0 : input[i - delay], 0.02) << "chunk " << chunk << ", sample " << i;
    }
  }
}

TEST(BlockerDeathTest, StopsOnMisuse) {
  const float window[4] = {};
  KeepLastChannel processor;
  EXPECT_DEATH(Blocker(4, 4, 1, 2, window, 4, &processor), "num_output_channels_ <= num_input_channels_");
  EXPECT_DEATH(Blocker(4, 4, 1, 1, window, 4, &processor).RunChunk(nullptr, 3, 1, 1, nullptr),
               "chunk_size == chunk_size_");

  AudioRingBuffer ring(1, 6);
  const float* source[] = {window};
  ring.WriteFrames(source, 1, 4);
  EXPECT_EQ(ring.ReadableFrames(), 4u);
  EXPECT_EQ(ring.WritableFrames(), 2u);
  EXPECT_DEATH(ring.WriteFrames(source, 1, 3), "written == frames");
  // Death statements run in a child process, so here two frames are still free. The read position
  // can go back by those two, not by three.
  EXPECT_DEATH(ring.MoveReadPosition(-3), "moved == frames");
}

TEST(WindowGenerator, MakesHannAndKbdWindows) {
  std::vector<float> window(5);
  WindowGenerator::HanningWindow(5, window.data());
  EXPECT_THAT(window, testing::Pointwise(testing::FloatNear(1e-6f), {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}));

  // At this alpha the polynomial stays where it is accurate, so the library's Bessel function is a judge.
  const auto kaiser = [](double r) { return std::cyl_bessel_i(0, M_PI * std::sqrt(1 - r * r)); };
  // The KBD window takes square roots of running sums of Kaiser values, here at -1, 0 and 1. The
  // squares of edge and middle therefore add up to one.
  const double sum = 2 * kaiser(1) + kaiser(0);
  const float edge = std::sqrt(kaiser(1) / sum);
  const float middle = std::sqrt((kaiser(1) + kaiser(0)) / sum);
  window.resize(4);
  WindowGenerator::KbdWindow(1, 4, window.data());
  EXPECT_THAT(window, testing::Pointwise(testing::FloatNear(1e-6f), {edge, middle, middle, edge}));

  window.assign(9, 0);
  WindowGenerator::KbdWindow(1, 9, window.data());
  EXPECT_TRUE(std::equal(window.begin(), window.end(), window.rbegin()));
  EXPECT_TRUE(std::is_sorted(window.begin(), window.begin() + 5));
  EXPECT_NEAR(window[4], 1, 0.02);
}

}  // namespace
}  // namespace vozerididozirar
