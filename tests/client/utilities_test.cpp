/*
 * Checks the conversions between float and 16-bit samples at their edges: rounding, clipping, the
 * two full scales, and sizes that end within a sample. Both functions take the size of their input
 * in bytes.
 */
#include <gtest/gtest.h>
#include <ravoaudio/utilities.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

TEST(ConvertFloatTo16Bit, RoundsToEvenAndClips) {
  // One 16-bit step. 1.5 steps give 2 and 0.5 gives 0, so halves go to the even neighbour.
  constexpr float kStep = 1.0f / 32768;
  for (auto [input, expected] : {std::pair{0.5f, 16384},
                                 {-0.5f, -16384},
                                 {1.5f * kStep, 2},
                                 {0.5f * kStep, 0},
                                 {1.0f, 32767},
                                 {-1.0f, -32768},
                                 {1000.0f, 32767},
                                 {-1000.0f, -32768},
                                 {INFINITY, 32767},
                                 {-INFINITY, -32768}}) {
    int16_t output = 1;
    EXPECT_EQ(ConvertFloatTo16Bit(&input, &output, 4), 2);
    EXPECT_EQ(output, expected) << input;
  }
}

TEST(S16ToFloat, ScalesEachSignToItsOwnFullScale) {
  std::vector<int16_t> input(65536);
  std::iota(input.begin(), input.end(), int32_t{INT16_MIN});
  std::vector<float> output(input.size());
  EXPECT_EQ(S16ToFloat(input.data(), output.data(), 2 * 65536), 4 * 65536);
  EXPECT_EQ(output.front(), -1.0f);
  EXPECT_EQ(output.back(), 1.0f);
  for (size_t i = 0; i < input.size(); ++i) ASSERT_FLOAT_EQ(output[i], input[i] / (input[i] > 0 ? 32767.0 : 32768.0));
}

TEST(Conversions, TakeWholeSamplesOnly) {
  float floats[3] = {0.5f, 0.5f, 0.5f};
  int16_t samples[3] = {};
  EXPECT_EQ(ConvertFloatTo16Bit(floats, samples, 0), -1);
  // Six bytes hold one whole float: samples[1] stays 0, though the returned 3 is half of six.
  // Below, five bytes hold two whole samples, which give 8 bytes and leave floats[2] alone.
  EXPECT_EQ(ConvertFloatTo16Bit(floats, samples, 6), 3);
  EXPECT_EQ(samples[1], 0);
  EXPECT_EQ(S16ToFloat(samples, floats, 0), 0);
  EXPECT_EQ(S16ToFloat(samples, floats, 5), 8);
  EXPECT_EQ(floats[2], 0.5f);
}

}  // namespace
