/*
 * Designs every listed equaliser band anew from its centre frequency, width and sample rate, and
 * requires the stored coefficients to be equal to it exactly. Each layout names the rate, band
 * count and variant by which ChooseEqBandTable picks a table, together with the centres that table
 * should have. A changed coefficient therefore fails unless the formula or the centres here change
 * with it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "effects/eq_band_tables.h"
#include "support/equaliser_reference.h"

namespace varadid {
namespace {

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
  // These are the centres of the 31-band list without 25, 63, 200, 630, 2000 and 6300 Hz. The
  // bands keep their width of a third of an octave, so the gaps are not filled by wider
  // neighbours.
  const std::vector<double> twenty_five = {20,   31.5, 40,   50,    80,    100,   125,  160,  250,
                                           315,  400,  500,  800,   1000,  1250,  1600, 2500, 3150,
                                           4000, 5000, 8000, 10000, 12500, 16000, 20000};
  const std::vector<double> thirty_one = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                          250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                          3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
  // The two low rates have centres of their own, because the top band has to stay below half the
  // rate: 5500 Hz under 5512.5, and 11000 under 11025.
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
    // The loop below indexes the table by the number of centres, so a different count must end the
    // test first.
    ASSERT_EQ(table.band_count, static_cast<int>(layout.centres_hz.size()));
    for (size_t band = 0; band < layout.centres_hz.size(); ++band) {
      SCOPED_TRACE(testing::Message() << layout.rate_hz << " Hz, " << layout.centres_hz[band] << " Hz of "
                                      << layout.bands << (layout.variant ? " (treble)" : ""));
      const test::reference::Coefficients expected =
          test::reference::Design(layout.centres_hz[band], layout.octaves, layout.rate_hz);
      EXPECT_EQ(table.filters[band].beta, expected.beta);
      EXPECT_EQ(table.filters[band].alpha, expected.alpha);
      EXPECT_EQ(table.filters[band].gamma, expected.gamma);
    }
  }
}

}  // namespace
}  // namespace varadid
