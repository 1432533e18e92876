/*
 * Checks the conversions between int16_t and float samples, in the int16 scale and in the unit
 * scale, and the channel buffers built on them. The conversions are tested at their rounding and
 * saturation limits and then over all 65536 sample values. The buffers are tested for their layout
 * and for when they convert between their two forms.
 */
#include "signal/sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "signal/channel_buffer.h"

namespace vozerididozirar {
namespace {

TEST(SampleConversion, RoundsHalvesOutwardAndSaturates) {
  const std::pair<float, int16_t> cases[] = {{0, 0},
                                             {0.4f, 0},
                                             {0.5f, 1},
                                             {-0.5f, -1},
                                             {2.5f, 3},
                                             {32766.4f, 32766},
                                             {32766.5f, 32767},
                                             {1e10f, 32767},
                                             {INFINITY, 32767},
                                             {-32767.4f, -32767},
                                             {-32767.5f, -32768},
                                             {-1e10f, -32768},
                                             {-INFINITY, -32768},
                                             {NAN, 0}};
  for (const auto& [input, expected] : cases) {
    // Eight samples take the vector path and the ninth the scalar one.
    const std::vector<float> source(9, input);
    std::vector<int16_t> converted(9);
    ScaledFloatToInt16(source.data(), 9, converted.data());
    EXPECT_EQ(converted, std::vector<int16_t>(9, expected)) << input;
  }
  // The positive side scales by 32767, so 0.5 gives 16383.5, which rounds outward; the negative
  // side scales by 32768 and is exact.
  EXPECT_EQ(UnitFloatToInt16(0.5f), 16384);
  EXPECT_EQ(UnitFloatToInt16(-0.5f), -16384);
  EXPECT_EQ(UnitFloatToInt16(1.5f), 32767);
}

TEST(SampleConversion, EverySampleSurvivesTheRoundTrips) {
  std::vector<int16_t> all(65536), back(all.size());
  // The running value is an int, so stepping past 32767 after the last element does not overflow.
  std::iota(all.begin(), all.end(), -32768);
  std::vector<float> floats(all.size());

  Int16ToUnitFloat(all.data(), all.size(), floats.data());
  // Both ends of the range reach exactly one, although their magnitudes, 32768 and 32767, differ.
  EXPECT_EQ(floats.front(), -1);
  EXPECT_EQ(floats.back(), 1);

  // Source and destination are the same array, so the conversion has to work in place. The second
  // round trip below starts from the scaled values left here.
  UnitToScaledFloat(floats.data(), all.size(), floats.data());
  ScaledFloatToInt16(floats.data(), all.size(), back.data());
  EXPECT_EQ(back, all);

  ScaledToUnitFloat(floats.data(), all.size(), floats.data());
  UnitFloatToInt16(floats.data(), all.size(), back.data());
  EXPECT_EQ(back, all);
}

TEST(ChannelBuffer, ReachesEveryBandByChannelAndByBand) {
  SampleChannelBuffer<int16_t> buffer(480, 2, 3);
  for (int channel = 0; channel < 2; ++channel) {
    for (int band = 0; band < 3; ++band) {
      // Channels lie one after another, each split into three bands of 160: channel 1, band 2
      // starts at 480 + 320 = 800.
      EXPECT_EQ(buffer.channels(band)[channel], buffer.data() + channel * 480 + band * 160);
      EXPECT_EQ(buffer.bands(channel)[band], buffer.channels(band)[channel]);
    }
  }
}

TEST(ChannelBuffer, ConvertsOnlyAfterTheOtherFormWasWritten) {
  DualChannelBuffer buffer(4, 2);
  buffer.MutableFloat()->channels()[1][3] = 100.7f;
  EXPECT_EQ(buffer.ConstInt16()->channels()[1][3], 101);
  // Reading the integers must not make them the master copy, or the fraction would be lost here.
  EXPECT_EQ(buffer.ConstFloat()->channels()[1][3], 100.7f);

  buffer.MutableInt16()->channels()[0][0] = -5;
  EXPECT_EQ(buffer.ConstFloat()->channels()[0][0], -5);
  // Writing one integer makes the whole integer form current, so this sample also comes back
  // rounded.
  EXPECT_EQ(buffer.ConstFloat()->channels()[1][3], 101);
}

}  // namespace
}  // namespace vozerididozirar
