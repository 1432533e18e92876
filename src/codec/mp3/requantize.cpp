#include "codec/mp3/requantize.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "codec/mp3/arithmetic.h"

namespace varadid::mp3 {
namespace {

constexpr int kRootTableBits = 9;

constexpr auto kCubeRootQ27 =
    MakeTable<(1 << kRootTableBits) + 1>([](int i) { return i == 0 ? 0 : ToFixed(math::Exp2(math::Log2(i) / 3), 27); });

constexpr auto kThirdOctavesQ29 =
    MakeTable<7>([](int i) { return Saturate32(static_cast<int64_t>(math::Exp2(29 + i / 3.0))); });

constexpr auto kQuarterOctavesQ30 = MakeTable<4>([](int i) { return ToFixed(math::Exp2(i / 4.0), 30); });

constexpr uint8_t kPreEmphasis[kLongBands] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

/// line = sign(line) * |line|^(4/3) * 2^(exponent / 4), for the lines from `begin` to `end`.
void ScaleLines(Spectrum& lines, int begin, int end, int exponent) {
  const int32_t fraction_q30 = kQuarterOctavesQ30[exponent & 3];
  const int shift = (exponent >> 2) + 12;
  for (int i = begin; i < end; ++i) {
    const int32_t power_q12 = MulShiftRight32(lines[i] << 16, Mp3Dec_Pow43Root(std::abs(lines[i])), 30);
    lines[i] = shift <= -32 ? 0 : SaturatingShiftLeft32(MulShiftRight32(power_q12, fraction_q30, 30), shift);
  }
}

}  // namespace

int32_t Mp3Dec_Pow43Root(int32_t magnitude) {
  if (magnitude <= 1 << kRootTableBits) return kCubeRootQ27[magnitude] >> 1;
  if (magnitude > kInt16Max) return kInt32Max;

  // Interpolate the root of the top nine bits, and scale it by that of the rest.
  const int low_bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(magnitude))) - kRootTableBits;
  const int index = magnitude >> low_bits;
  const int32_t slope = (kCubeRootQ27[index + 1] - kCubeRootQ27[index]) >> low_bits;
  const int32_t root_q27 = kCubeRootQ27[index] + (magnitude - (index << low_bits)) * slope;
  return MulShiftRight32(root_q27, kThirdOctavesQ29[low_bits], 30);
}

void Mp3Dec_Requantize(Spectrum& lines, const ScaleFactors& factors, const GranuleInfo& granule, int used_lines,
                       const Header& header) {
  const BandStarts& bands = header.bands();
  const int factor_step = granule.scalefac_scale ? 4 : 2;
  const auto scale = [&](int begin, int end, int attenuation) {
    ScaleLines(lines, begin, std::min(end, used_lines), granule.global_gain - attenuation);
  };

  for (int band = 0; band < granule.long_bands(header); ++band) {
    const int factor = factors.long_blocks[band] + (granule.pre_emphasis ? kPreEmphasis[band] : 0);
    scale(bands.long_blocks[band], bands.long_blocks[band + 1], factor_step * factor);
  }
  for (int band = granule.first_short_band(); band < kShortBands; ++band) {
    for (int window = 0; window < kWindows; ++window) {
      const auto [begin, end] = ShortBandLines(bands, band, window);
      scale(begin, end, 8 * granule.subblock_gain[window] + factor_step * factors.short_blocks[window][band]);
    }
  }
  std::fill(lines.begin() + used_lines, lines.end(), 0);
}

}  // namespace varadid::mp3
