#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "effects/eq_band_tables.h"

namespace varadid {
namespace {

/// The band-pass design, step by step as written down for the equaliser: the lower band edge, where the power is
/// halved, fixes beta through a quadratic whose smaller root gives the stable filter.
EqBandFilter DesignFromTheFormula(double f0, double w, double fs) {
  const double pi = std::numbers::pi;
  const double f1 = f0 / std::pow(2.0, w / 2);
  const double t0 = 2 * pi * f0 / fs;
  const double t1 = 2 * pi * f1 / fs;
  const double g2 = 0.49999999999999994;
  const double c0 = std::cos(t0);
  const double c1 = std::cos(t1);
  const double s1 = std::sin(t1);
  const double a = g2 * c0 * c0 - 2 * g2 * c1 * c0 + g2 - s1 * s1;
  const double b = 2 * g2 * c1 * c1 + g2 * c0 * c0 - 2 * g2 * c1 * c0 - g2 + s1 * s1;
  const double c = 0.25 * g2 * c0 * c0 - 0.5 * g2 * c1 * c0 + 0.25 * g2 - 0.25 * s1 * s1;
  const double h = -b / (2 * a);
  const double d = -(c - b * b / (4 * a)) / a;
  if (d < 0) return {};
  const double x0 = std::min(h - std::sqrt(d), h + std::sqrt(d));
  return {.beta = static_cast<float>(2 * x0),
          .alpha = static_cast<float>(0.5 - x0),
          .gamma = static_cast<float>(2 * (0.5 + x0) * c0)};
}

TEST(EqBandTables, HoldTheDesignFormulaToTheBit) {
  struct Layout {
    int rate_hz;
    int bands;
    bool variant;
    double octaves;
    std::vector<double> centres_hz;
  };
  const std::vector<double> octaves = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  const std::vector<double> treble = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
  const std::vector<double> fifteen = {25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
  const std::vector<double> twenty_five = {20,   31.5, 40,   50,    80,    100,   125,  160,  250,
                                           315,  400,  500,  800,   1000,  1250,  1600, 2500, 3150,
                                           4000, 5000, 8000, 10000, 12500, 16000, 20000};
  const std::vector<double> thirty_one = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                          250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                          3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
  const Layout layouts[] = {
      {11025, 10, false, 1, {31, 62, 125, 250, 500, 1000, 2000, 3000, 4000, 5500}},
      {22050, 10, false, 1, {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 11000}},
      {44100, 10, true, 1, treble},
      {48000, 10, true, 1, treble},
      {44100, 10, false, 1, octaves},
      {48000, 10, false, 1, octaves},
      {44100, 15, false, 2.0 / 3, fifteen},
      {48000, 15, false, 2.0 / 3, fifteen},
      {44100, 25, false, 1.0 / 3, twenty_five},
      {48000, 25, false, 1.0 / 3, twenty_five},
      {44100, 31, false, 1.0 / 3, thirty_one},
      {48000, 31, false, 1.0 / 3, thirty_one},
  };
  for (const Layout& layout : layouts) {
    const EqBandTable& table = ChooseEqBandTable(layout.rate_hz, layout.bands, layout.variant);
    ASSERT_EQ(table.band_count, static_cast<int>(layout.centres_hz.size()));
    for (size_t band = 0; band < layout.centres_hz.size(); ++band) {
      SCOPED_TRACE(testing::Message() << layout.rate_hz << " Hz, " << layout.centres_hz[band] << " Hz of "
                                      << layout.bands << (layout.variant ? " (treble)" : ""));
      const EqBandFilter expected = DesignFromTheFormula(layout.centres_hz[band], layout.octaves, layout.rate_hz);
      EXPECT_EQ(table.filters[band].beta, expected.beta);
      EXPECT_EQ(table.filters[band].alpha, expected.alpha);
      EXPECT_EQ(table.filters[band].gamma, expected.gamma);
    }
  }
}

}  // namespace
}  // namespace varadid
