#pragma once

#include "processing/mobile_echo/spectra.h"
#include "signal/constexpr_math.h"

namespace vozerididozirar::mobile_echo {

/// The echo path of a typical handset, to start with.
inline constexpr Gains kNarrowEchoPathQ12 = {
    2040, 1815, 1590, 1498, 1405, 1395, 1385, 1418, 1451, 1506, 1562, 1644, 1726, 1804, 1882, 1918, 1953,
    1982, 2010, 2025, 2040, 2034, 2027, 2021, 2014, 1997, 1980, 1925, 1869, 1800, 1732, 1683, 1635, 1604,
    1572, 1545, 1517, 1481, 1444, 1405, 1367, 1331, 1294, 1270, 1245, 1239, 1233, 1247, 1260, 1282, 1303,
    1338, 1373, 1407, 1441, 1470, 1499, 1524, 1549, 1565, 1582, 1601, 1621, 1649, 1676};
inline constexpr Gains kWideEchoPathQ12 = {
    2040, 1590, 1405, 1385, 1451, 1562, 1726, 1882, 1953, 2010, 2040, 2027, 2014, 1980, 1869, 1732, 1635,
    1572, 1517, 1444, 1367, 1294, 1245, 1233, 1260, 1303, 1373, 1441, 1499, 1549, 1582, 1621, 1676, 1741,
    1802, 1861, 1921, 1983, 2040, 2102, 2170, 2265, 2375, 2515, 2651, 2781, 2922, 3075, 3253, 3471, 3738,
    3976, 4151, 4258, 4308, 4288, 4270, 4253, 4237, 4179, 4086, 3947, 3757, 3484, 3153};

/// The rising half of the root of a Hann window; it is applied before and after the transforms.
inline constexpr Gains kRootWindowQ14 = {0,     399,   798,   1196,  1594,  1990,  2386,  2780,  3172,  3562,  3951,
                                         4337,  4720,  5101,  5478,  5853,  6224,  6591,  6954,  7313,  7668,  8019,
                                         8364,  8705,  9040,  9370,  9695,  10013, 10326, 10633, 10933, 11227, 11514,
                                         11795, 12068, 12335, 12594, 12845, 13089, 13325, 13553, 13773, 13985, 14189,
                                         14384, 14571, 14749, 14918, 15079, 15231, 15373, 15506, 15631, 15746, 15851,
                                         15947, 16034, 16111, 16179, 16237, 16286, 16325, 16354, 16373, 16384};

struct Phasor {
  int16_t cos_q13;
  int16_t sin_q13;
};

/// One per degree, truncated.
inline constexpr auto kPhasors = [] {
  std::array<Phasor, 360> table{};
  for (int degrees = 0; degrees < 360; ++degrees) {
    table[degrees] = {static_cast<int16_t>(8192 * constexpr_math::CosTurns(degrees / 360.0)),
                      static_cast<int16_t>(8192 * constexpr_math::SinTurns(degrees / 360.0))};
  }
  // Where the exact value is whole, the side on which it is cut is a matter of definition.
  table[60].cos_q13 = table[150].sin_q13 = 4096;
  table[240].cos_q13 = table[330].sin_q13 = -4096;
  table[300].cos_q13 = table[30].sin_q13 = 4095;
  table[120].cos_q13 = table[210].sin_q13 = -4095;
  table[90].sin_q13 = 8191;
  table[180].cos_q13 = table[270].sin_q13 = -8191;
  return table;
}();

}  // namespace vozerididozirar::mobile_echo
