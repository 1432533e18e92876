#include "codec/mp3/scale_factors.h"

namespace varadid::mp3 {
namespace {

constexpr int kGroups = 4;

/// How the factors of the low sample rates are coded: the bits of each of four groups, and a row of kLsfGroupSizes.
struct LsfLayout {
  std::array<int, kGroups> lengths;
  int row;
};

// By row, then for long, short and mixed blocks.
constexpr uint8_t kLsfGroupSizes[6][3][kGroups] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},        //
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},      //
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},  //
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},   //
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},      //
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
constexpr int kPreEmphasisRow = 2;

LsfLayout PlainLayout(int code) {
  if (code < 400) return {{code / 16 / 5, code / 16 % 5, code % 16 / 4, code % 4}, 0};
  code -= 400;
  if (code < 100) return {{code / 4 / 5, code / 4 % 5, code % 4, 0}, 1};
  code -= 100;
  return {{code / 3, code % 3, 0, 0}, kPreEmphasisRow};
}

LsfLayout IntensityLayout(int code) {
  if (code < 180) return {{code / 36, code % 36 / 6, code % 6, 0}, 3};
  code -= 180;
  if (code < 64) return {{code / 16, code / 4 % 4, code % 4, 0}, 4};
  code -= 64;
  return {{code / 3, code % 3, 0, 0}, 5};
}

/// The `index`-th transmitted factor: the long bands come first, then the short ones, each with its three windows.
uint8_t& InStreamOrder(ScaleFactors& factors, int index, int long_bands, int first_short_band) {
  if (index < long_bands) return factors.long_blocks[index];
  index -= long_bands;
  return factors.short_blocks[index % kWindows][first_short_band + index / kWindows];
}

void Mp3Dec_ReadLsfScaleFactors(ScaleFactors& factors, const GranuleInfo& granule, const Header& header,
                                const LsfLayout& layout, ScaleFactors& limits, Mp3DecBits& bits) {
  const int column = granule.block_type != kShortBlock ? 0 : granule.mixed ? 2 : 1;
  const int long_bands = granule.long_bands(header);
  int index = 0;
  for (int group = 0; group < kGroups; ++group) {
    const int length = layout.lengths[group];
    for (const int end = index + kLsfGroupSizes[layout.row][column][group]; index < end; ++index) {
      InStreamOrder(factors, index, long_bands, granule.first_short_band()) = Mp3Dec_GetBits(bits, length);
      InStreamOrder(limits, index, long_bands, granule.first_short_band()) = (1 << length) - 1;
    }
  }
}

}  // namespace

void Mp3Dec_GetScaleFactors(ScaleFactors& factors, const SideInfo& side, int granule, int channel, Mp3DecBits& bits) {
  constexpr uint8_t kLowLengths[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
  constexpr uint8_t kHighLengths[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
  const GranuleInfo& info = side.granules[granule][channel];
  const int low_length = kLowLengths[info.scalefac_compress];
  const int high_length = kHighLengths[info.scalefac_compress];

  if (info.block_type == kShortBlock) {
    for (int band = 0; info.mixed && band < 8; ++band) factors.long_blocks[band] = Mp3Dec_GetBits(bits, low_length);
    for (int band = info.first_short_band(); band < kShortBands - 1; ++band) {
      for (auto& window : factors.short_blocks) {
        window[band] = Mp3Dec_GetBits(bits, band < 6 ? low_length : high_length);
      }
    }
    return;
  }

  constexpr int kGroupStarts[kGroups + 1] = {0, 6, 11, 16, 21};
  for (int group = 0; group < kGroups; ++group) {
    if (granule == 1 && side.reuse_scale_factors[channel][group]) continue;
    for (int band = kGroupStarts[group]; band < kGroupStarts[group + 1]; ++band) {
      factors.long_blocks[band] = Mp3Dec_GetBits(bits, group < 2 ? low_length : high_length);
    }
  }
}

void Mp3Dec_GetLsfScaleFactors(ScaleFactors& factors, GranuleInfo& granule, int channel, const Header& header,
                               ScaleFactors& limits, Mp3DecBits& bits) {
  // In the channel that carries intensity positions, the lowest bit of the code is their scale.
  const LsfLayout layout = header.intensity && channel == 1 ? IntensityLayout(granule.scalefac_compress / 2)
                                                            : PlainLayout(granule.scalefac_compress);
  granule.pre_emphasis = layout.row == kPreEmphasisRow;
  Mp3Dec_ReadLsfScaleFactors(factors, granule, header, layout, limits, bits);
}

}  // namespace varadid::mp3
