#include "effects/eq_band_tables.h"

#include <cmath>
#include <numbers>
#include <span>

namespace varadid {
namespace {

constexpr double kOctaves11025Hz[] = {31, 62, 125, 250, 500, 1000, 2000, 3000, 4000, 5500};
constexpr double kOctaves22050Hz[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 11000};
constexpr double kVariantHz[] = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
constexpr double kOctavesHz[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr double k15BandsHz[] = {25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
constexpr double k25BandsHz[] = {20,   31.5, 40,   50,   80,   100,  125,  160,  250,   315,   400,   500,  800,
                                 1000, 1250, 1600, 2500, 3150, 4000, 5000, 8000, 10000, 12500, 16000, 20000};
constexpr double k31BandsHz[] = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                 250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

/// The filter that passes `centre_hz` whole, and half the power at the band's lower edge.
EqBandFilter DesignBand(double centre_hz, double width_octaves, double sample_rate_hz) {
  // Half, as the square of 1 / sqrt(2) came out when the filters were first designed: one unit in the last place
  // below 0.5. Every table has been made with it, and the bands must not move.
  constexpr double kEdgePower = 0.49999999999999994;
  const double edge_hz = centre_hz / std::pow(2.0, width_octaves / 2);
  const double edge_angle = 2 * std::numbers::pi * edge_hz / sample_rate_hz;
  const double cos_centre = std::cos(2 * std::numbers::pi * centre_hz / sample_rate_hz);
  const double cos_edge = std::cos(edge_angle);
  const double sin2_edge = std::sin(edge_angle) * std::sin(edge_angle);

  // That condition is a quadratic in beta / 2, whose smaller root is the stable filter.
  const double centre_term = kEdgePower * cos_centre * cos_centre;
  const double cross_term = 2 * kEdgePower * cos_edge * cos_centre;
  const double a = centre_term - cross_term + kEdgePower - sin2_edge;
  const double b = 2 * kEdgePower * cos_edge * cos_edge + centre_term - cross_term - kEdgePower + sin2_edge;
  const double c = a / 4;
  const double discriminant = -(c - b * b / (4 * a)) / a;
  if (discriminant < 0) return {};
  const double root = -b / (2 * a) - std::sqrt(discriminant);
  return {.beta = static_cast<float>(2 * root),
          .alpha = static_cast<float>(0.5 - root),
          .gamma = static_cast<float>(2 * (0.5 + root) * cos_centre)};
}

EqBandTable DesignTable(std::span<const double> centres_hz, double width_octaves, double sample_rate_hz) {
  EqBandTable table;
  for (const double centre_hz : centres_hz) {
    table.filters[table.band_count++] = DesignBand(centre_hz, width_octaves, sample_rate_hz);
  }
  return table;
}

}  // namespace

const EqBandTable& ChooseEqBandTable(int sample_rate_hz, int band_count, bool variant) {
  // After the two low rates, each layout has a pair: 44100 Hz, then 48000 Hz.
  enum Index { k11025, k22050, kVariant, kOctaves = 4, k15Bands = 6, k25Bands = 8, k31Bands = 10 };
  static const std::array kEqBandTables = {
      DesignTable(kOctaves11025Hz, 1, 11025),  DesignTable(kOctaves22050Hz, 1, 22050),
      DesignTable(kVariantHz, 1, 44100),       DesignTable(kVariantHz, 1, 48000),
      DesignTable(kOctavesHz, 1, 44100),       DesignTable(kOctavesHz, 1, 48000),
      DesignTable(k15BandsHz, 2.0 / 3, 44100), DesignTable(k15BandsHz, 2.0 / 3, 48000),
      DesignTable(k25BandsHz, 1.0 / 3, 44100), DesignTable(k25BandsHz, 1.0 / 3, 48000),
      DesignTable(k31BandsHz, 1.0 / 3, 44100), DesignTable(k31BandsHz, 1.0 / 3, 48000),
  };
  if (sample_rate_hz == 11025) return kEqBandTables[k11025];
  if (sample_rate_hz == 22050) return kEqBandTables[k22050];
  Index pair = variant ? kVariant : kOctaves;
  if (band_count == 15) pair = k15Bands;
  if (band_count == 25) pair = k25Bands;
  if (band_count == 31) pair = k31Bands;
  return kEqBandTables[pair + (sample_rate_hz == 48000 ? 1 : 0)];
}

}  // namespace varadid
