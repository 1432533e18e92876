#include "codec/mp3/stereo.h"

#include <algorithm>
#include <span>

#include "codec/mp3/arithmetic.h"

namespace varadid::mp3 {
namespace {

constexpr int32_t kHalfRootQ31 = 0x5A827999;

// tan(p * pi / 12) / (1 + tan(p * pi / 12)): the left channel's share at position p.
constexpr int32_t kLeftShareQ31[] = {0, 0x1B0CB174, 0x2ED9EBA1, 0x3FFFFFFF, 0x5126145D, 0x64F34E8A, 0x7FFFFFFF};

// 2^(-k / 8).
constexpr int32_t kEighthOctavesQ31[] = {0x7FFFFFFF, 0x75606373, 0x6BA27E64, 0x62B39507,
                                         0x5A827999, 0x52FF6B54, 0x4C1BF828, 0x45CAE0F1};

void Mp3Dec_MidSide(Spectrum& left, Spectrum& right, LineRange range) {
  for (int i = range.begin; i < range.end; ++i) {
    const int32_t mid = left[i];
    left[i] = MulQ31(Add(mid, right[i]), kHalfRootQ31);
    right[i] = MulQ31(Sub(mid, right[i]), kHalfRootQ31);
  }
}

void Mp3Dec_IntensityMpeg1(Spectrum& left, Spectrum& right, LineRange range, int position) {
  for (int i = range.begin; i < range.end; ++i) {
    const int32_t sum = left[i];
    left[i] = MulQ31(sum, kLeftShareQ31[position]);
    right[i] = sum - left[i];
  }
}

// One channel keeps the level and the other is turned down: the left one at odd positions.
void Mp3Dec_IntensityLsf(Spectrum& left, Spectrum& right, LineRange range, bool coarse, int position) {
  const int eighths = (position + 1) / 2 * (coarse ? 4 : 2);
  Spectrum& softer = position % 2 ? left : right;
  for (int i = range.begin; i < range.end; ++i) {
    right[i] = left[i];
    if (position > 0) softer[i] = MulQ31(softer[i], kEighthOctavesQ31[eighths % 8]) >> eighths / 8;
  }
}

/// The walk over the bands that all versions share. Intensity coding begins above the right channel's last line that
/// is not 0, in short blocks for each window by itself; all other bands may be coded as mid and side.
template <typename ApplyIntensity>
class JointStereo {
 public:
  JointStereo(Spectrum& left, Spectrum& right, const Header& header, ApplyIntensity apply_intensity)
      : left_(left), right_(right), header_(header), apply_intensity_(apply_intensity) {}

  /// A position that reaches its limit says that the band is not intensity-coded after all.
  void Decode(const GranuleInfo& granule, const ScaleFactors& positions, const ScaleFactors& limits, int used_lines) {
    if (header_.mode != kJointStereo) return;
    if (!header_.intensity) return MidSide({0, used_lines});

    const BandStarts& bands = header_.bands();
    const auto long_lines = [&](int band) { return LineRange{bands.long_blocks[band], bands.long_blocks[band + 1]}; };
    const int long_bands = granule.long_bands(header_);
    const bool short_part_sounds = RightSounds({bands.long_blocks[long_bands], kLines});
    const int long_start = short_part_sounds ? long_bands : FirstIntensityBand(0, long_bands, long_lines);
    DecodeBands(0, long_start, long_bands, long_lines, positions.long_blocks, limits.long_blocks);

    const int first = granule.first_short_band();
    for (int window = 0; window < kWindows; ++window) {
      const auto lines = [&](int band) { return ShortBandLines(bands, band, window); };
      DecodeBands(first, FirstIntensityBand(first, kShortBands, lines), kShortBands, lines,
                  positions.short_blocks[window], limits.short_blocks[window]);
    }
  }

 private:
  bool RightSounds(LineRange range) const {
    return std::any_of(right_.begin() + range.begin, right_.begin() + range.end, [](int32_t line) { return line; });
  }

  int FirstIntensityBand(int first, int end, auto lines_of) const {
    while (end > first && !RightSounds(lines_of(end - 1))) --end;
    return end;
  }

  void DecodeBands(int first, int first_intensity, int end, auto lines_of, std::span<const uint8_t> positions,
                   std::span<const uint8_t> limits) {
    const int top_band = static_cast<int>(positions.size()) - 1;
    for (int band = first; band < end; ++band) {
      const int source = std::min(band, top_band - 1);  // The top band has no position of its own.
      if (band == top_band && first_intensity == top_band) {
        apply_intensity_(lines_of(band), 0);
      } else if (band >= first_intensity && positions[source] < limits[source]) {
        apply_intensity_(lines_of(band), positions[source]);
      } else {
        MidSide(lines_of(band));
      }
    }
  }

  void MidSide(LineRange range) {
    if (header_.mid_side) Mp3Dec_MidSide(left_, right_, range);
  }

  Spectrum& left_;
  Spectrum& right_;
  const Header& header_;
  ApplyIntensity apply_intensity_;
};

}  // namespace

void Mp3Dec_StereoMpeg1(Spectrum& left, Spectrum& right, const ScaleFactors& positions, const GranuleInfo& left_granule,
                        int used_lines, const Header& header) {
  static constexpr ScaleFactors kLimits = [] {
    ScaleFactors limits{};
    limits.long_blocks.fill(std::size(kLeftShareQ31));
    for (auto& window : limits.short_blocks) window.fill(std::size(kLeftShareQ31));
    return limits;
  }();
  const auto intensity = [&](LineRange range, int position) { Mp3Dec_IntensityMpeg1(left, right, range, position); };
  JointStereo(left, right, header, intensity).Decode(left_granule, positions, kLimits, used_lines);
}

void Mp3Dec_StereoLsf(Spectrum& left, Spectrum& right, const ScaleFactors& positions, const GranuleInfo& left_granule,
                      const GranuleInfo& right_granule, const ScaleFactors& limits, int used_lines,
                      const Header& header) {
  const bool coarse = right_granule.scalefac_compress % 2;
  const auto intensity = [&](LineRange range, int position) {
    Mp3Dec_IntensityLsf(left, right, range, coarse, position);
  };
  JointStereo(left, right, header, intensity).Decode(left_granule, positions, limits, used_lines);
}

}  // namespace varadid::mp3
