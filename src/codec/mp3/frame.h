#pragma once

#include <array>
#include <cstdint>

#include "codec/mp3/bits.h"
#include "codec/mp3/mp3_decoder.h"
#include "codec/mp3/table_types.h"

/// What a frame says about itself: its header and its side information.
namespace varadid::mp3 {

constexpr int kSubbands = 32;
constexpr int kSubbandLines = 18;
constexpr int kLines = kSubbands * kSubbandLines;  ///< Per granule and channel; as many samples come out.
constexpr int kWindows = 3;                        ///< In a short block.
constexpr int kLongBands = 22;
constexpr int kShortBands = 13;
constexpr int kFirstMixedShortBand = 3;  ///< Below it, a mixed block is long.
constexpr int kHeaderBytes = 4;

/// Lines hold the standard's values in Q24.
using Spectrum = std::array<int32_t, kLines>;

struct LineRange {
  int begin;
  int end;
};

/// Until it is reordered, a short band holds its windows one after the other.
inline LineRange ShortBandLines(const BandStarts& bands, int band, int window) {
  const int width = bands.short_blocks[band + 1] - bands.short_blocks[band];
  const int begin = kWindows * bands.short_blocks[band] + window * width;
  return {begin, begin + width};
}

enum Version : int8_t { kReservedVersion = -1, kMpeg1 = 0, kMpeg2 = 1, kMpeg25 = 2 };
enum ChannelMode : uint8_t { kStereo, kJointStereo, kDualChannel, kSingleChannel };
enum BlockType : uint8_t { kNormalBlock, kStartBlock, kShortBlock, kStopBlock };

struct Header {
  int channels() const { return mode == kSingleChannel ? 1 : 2; }
  int granules() const { return version == kMpeg1 ? 2 : 1; }

  /// These need a header that Mp3Dec_DecodeHeader accepted.
  int32_t rate_hz() const;
  int32_t kbit_per_s() const;
  int32_t frame_bytes() const;
  const BandStarts& bands() const;
  int mixed_long_bands() const { return version == kMpeg1 ? 8 : 6; }
  int mixed_long_lines() const { return bands().long_blocks[mixed_long_bands()]; }

  uint32_t offset;  ///< Of the sync word in the input.
  Version version;
  uint8_t layer;
  bool has_crc;
  uint8_t bit_rate_index;
  uint8_t rate_index;
  bool padded;
  ChannelMode mode;
  bool mid_side;
  bool intensity;
};

/// One granule of one channel.
struct GranuleInfo {
  /// How many long bands the block has; short bands follow from first_short_band().
  int long_bands(const Header& header) const {
    if (block_type != kShortBlock) return kLongBands;
    return mixed ? header.mixed_long_bands() : 0;
  }
  int first_short_band() const {
    if (block_type != kShortBlock) return kShortBands;
    return mixed ? kFirstMixedShortBand : 0;
  }

  uint16_t part2_3_length;  ///< The bits of its scale factors and its lines.
  uint16_t big_values;
  int16_t global_gain;  ///< In quarter octaves; 0 is unity.
  uint16_t scalefac_compress;
  BlockType block_type;
  bool mixed;
  std::array<uint8_t, 3> table_select;
  std::array<uint8_t, kWindows> subblock_gain;
  uint8_t region0_count;
  uint8_t region1_count;
  bool pre_emphasis;
  bool scalefac_scale;
  bool count1_table_b;
};

struct SideInfo {
  int32_t main_data_begin;  ///< How many bytes before this frame's own its main data begins.
  int32_t private_bits;
  bool reuse_scale_factors[2][4];  ///< By channel and group of bands.
  GranuleInfo granules[2][2];      ///< By granule and channel.
};

bool AtSyncWord(const Mp3DecBits& input);

/// Moves the cursor to the next byte that begins a sync word. False when there is none.
bool Mp3Dec_HeaderSync(Mp3DecBits& input);

/// Reads the next header, and starts `crc` with it.
Mp3DecResult Mp3Dec_DecodeHeader(Mp3DecBits& input, Header& header, uint16_t& crc);

Mp3DecResult Mp3Dec_GetSideInfo(Mp3DecBits& input, const Header& header, SideInfo& side, uint16_t& crc);

/// The bytes that follow the side information.
int32_t Mp3Dec_MainDataSize(const Header& header);

}  // namespace varadid::mp3
