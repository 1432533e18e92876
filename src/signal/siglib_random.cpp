#include "signal/siglib_random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

constexpr size_t kGaussianEntries = 128;

/// The value that a standard normal variable stays below with the given probability.
double NormalQuantile(double probability) {
  double low = -8;
  double high = 8;
  while (high - low > 1e-9) {
    const double middle = (low + high) / 2;
    (std::erfc(-middle / std::numbers::sqrt2) / 2 < probability ? low : high) = middle;
  }
  return low;
}

/// Eight fixed entries around evenly spaced quantiles. Their order does not matter, since the index is random.
std::array<int16_t, kGaussianEntries> MakeGaussianTable() {
  constexpr std::array<int16_t, 5> kHead = {9178, -7260, 40, 10189, 4894};
  constexpr std::array<int16_t, 3> kTail = {-2678, -6569, 23319};
  constexpr size_t kQuantiles = kGaussianEntries - kHead.size() - kTail.size();
  // With the fixed entries these give the whole table a mean of 640 and a deviation of 7680.
  constexpr double kMean = 423;
  constexpr double kDeviation = 7525;

  std::array<int16_t, kGaussianEntries> table{};
  auto entry = std::ranges::copy(kHead, table.begin()).out;
  for (size_t i = 0; i < kQuantiles; ++i) {
    *entry++ = Wrap16(std::lround(kMean + kDeviation * NormalQuantile((static_cast<double>(i) + 0.5) / kQuantiles)));
  }
  std::ranges::copy(kTail, entry);
  return table;
}

}  // namespace

uint32_t SigLib_NextSeed(uint32_t* seed) {
  *seed = (*seed * 69069 + 1) & 0x7FFFFFFF;
  return *seed;
}

int16_t SigLib_RandomUniform(uint32_t* seed) { return Wrap16(SigLib_NextSeed(seed) >> 16); }

int16_t SigLib_RandomGaussian(uint32_t* seed) {
  static const auto table = MakeGaussianTable();
  return table[SigLib_NextSeed(seed) >> 24];
}

int16_t SigLib_RandomUniformArray(int16_t* out, int16_t length, uint32_t* seed) {
  std::generate_n(out, length, [seed] { return SigLib_RandomUniform(seed); });
  return length;
}

}  // namespace vozerididozirar
