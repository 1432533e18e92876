/*
 * Parses the header and side information of an MPEG audio Layer III frame. Mp3Dec_DecodeHeader()
 * finds the sync word and starts the checksum; Mp3Dec_GetSideInfo() continues from the same bit
 * position and checksum, guided by the header. Neither reads the two checksum bytes after a
 * protected header, so these have to be taken in between. The table lookups in Header need a
 * header that was accepted.
 */
#include "codec/mp3/frame.h"

#include <algorithm>

#include "codec/mp3/standard_tables.h"

namespace varadid::mp3 {
namespace {

// Eleven bits, because the twelfth belongs to the version field.
constexpr int kSyncBits = 11;
// A stored global gain of 210 becomes 0, so the field spans -210 to 45.
constexpr int kUnityGain = 210;

// Rows follow the version, columns the rate index. Index 3 has no column, so the header parser
// refuses it.
constexpr int32_t kRatesHz[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

constexpr int16_t kKbitPerS[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};

// Each list closes with its end: 576 lines for long blocks, 192 for each of three short windows.
constexpr BandStarts kBands8000 = {
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

constexpr const BandStarts* kBands[3][3] = {{&kBands44100, &kBands48000, &kBands32000},
                                            {&kBands22050, &kBands24000, &kBands16000},
                                            {&kBands16000, &kBands16000, &kBands8000}};

/// Reads the fields that the checksum covers.
struct FieldReader {
  int32_t operator()(int count) const { return Mp3Dec_GetBitsCrc(input, count, crc, protect); }

  Mp3DecBits& input;
  uint16_t& crc;
  bool protect;
};

bool ReadSwitchedBlock(const FieldReader& read, GranuleInfo& granule) {
  granule.block_type = static_cast<BlockType>(read(2));
  granule.mixed = read(1);
  for (int region = 0; region < 2; ++region) granule.table_select[region] = read(5);
  for (uint8_t& gain : granule.subblock_gain) gain = read(3);
  granule.region0_count = granule.block_type == kShortBlock && !granule.mixed ? 8 : 7;
  // Both counts are one less than the bands they cover, so 7 and 13 span 8 + 14 = 22 bands and
  // leave the third region empty.
  granule.region1_count = 20 - granule.region0_count;
  // Window switching with a normal block type is forbidden, so it marks damage.
  return granule.block_type != kNormalBlock;
}

void ReadNormalBlock(const FieldReader& read, GranuleInfo& granule) {
  for (uint8_t& table : granule.table_select) table = read(5);
  granule.region0_count = read(4);
  granule.region1_count = read(3);
}

bool ReadGranule(const FieldReader& read, bool mpeg1, GranuleInfo& granule) {
  // Clears what this kind of block does not send, such as the third table or the subblock gains.
  granule = {};
  granule.part2_3_length = read(12);
  granule.big_values = read(9);
  granule.global_gain = static_cast<int16_t>(read(8) - kUnityGain);
  granule.scalefac_compress = read(mpeg1 ? 4 : 9);
  if (const bool window_switching = read(1); !window_switching) {
    ReadNormalBlock(read, granule);
  } else if (!ReadSwitchedBlock(read, granule)) {
    return false;
  }
  if (mpeg1) granule.pre_emphasis = read(1);
  granule.scalefac_scale = read(1);
  granule.count1_table_b = read(1);
  return true;
}

}  // namespace

int32_t Header::rate_hz() const { return kRatesHz[version][rate_index]; }

int32_t Header::kbit_per_s() const { return kKbitPerS[version != kMpeg1][bit_rate_index]; }

// Multiplies before dividing to keep precision: two granules at 128 kbit/s and 44100 Hz give
// 18432000 / 44100 = 417 bytes, or 418 when padded.
int32_t Header::frame_bytes() const { return granules() * (kLines * 1000 / 8) * kbit_per_s() / rate_hz() + padded; }

const BandStarts& Header::bands() const { return *kBands[version][rate_index]; }

// Inverting turns eleven leading ones into zeros, so a single comparison tests them all.
bool AtSyncWord(const Mp3DecBits& input) { return ~PeekBits(input) >> (32 - kSyncBits) == 0; }

bool Mp3Dec_HeaderSync(Mp3DecBits& input) {
  // Moves by whole bytes, so the position must be on a byte boundary at the start.
  for (; input.used_bits / 8 < input.length; input.used_bits += 8) {
    if (AtSyncWord(input)) return true;
  }
  return false;
}

Mp3DecResult Mp3Dec_DecodeHeader(Mp3DecBits& input, Header& header, uint16_t& crc) {
  const auto holds_header = [&] { return input.used_bits / 8 + kHeaderBytes <= input.length; };
  if (!holds_header()) return kMp3DecNotEnoughMainData;
  if (!Mp3Dec_HeaderSync(input)) return kMp3DecSyncLost;
  // Asked again because the search may have stopped too near the end. The position then rests on
  // the sync word.
  if (!holds_header()) return kMp3DecNotEnoughMainData;

  header.offset = input.used_bits / 8;
  input.used_bits += kSyncBits;
  constexpr Version kVersions[] = {kMpeg25, kReservedVersion, kMpeg2, kMpeg1};
  header.version = kVersions[Mp3Dec_GetBits(input, 2)];
  // The field counts backwards: 1 means Layer III. No test follows, so kMp3DecOk does not vouch
  // for the layer.
  header.layer = 4 - Mp3Dec_GetBits(input, 2);
  header.has_crc = !Mp3Dec_GetBit(input);

  // The checksum covers the header's last 16 bits, hence plain reads above and checked reads
  // below. Even unused fields must be read, to keep both position and checksum right.
  crc = 0xFFFF;
  const FieldReader read{input, crc, header.has_crc};
  header.bit_rate_index = read(4);
  header.rate_index = read(2);
  header.padded = read(1);
  read(1);  // Private.
  header.mode = static_cast<ChannelMode>(read(2));
  header.mid_side = read(1);
  header.intensity = read(1);
  read(4);  // Copyright, original and emphasis.

  if (header.bit_rate_index == 0 || header.bit_rate_index == 15 || header.rate_index == 3) {
    return kMp3DecUnsupportedFreeBitrate;
  }
  return header.version == kReservedVersion ? kMp3DecUnsupportedLayer : kMp3DecOk;
}

Mp3DecResult Mp3Dec_GetSideInfo(Mp3DecBits& input, const Header& header, SideInfo& side, uint16_t& crc) {
  const FieldReader read{input, crc, header.has_crc};
  const bool mpeg1 = header.version == kMpeg1;
  const int channels = header.channels();
  side.main_data_begin = read(mpeg1 ? 9 : 8);
  // The private bits fill up whole bytes: for MPEG-1 stereo, 9 + 3 + 8 + 4 * 59 = 256 bits, the 32
  // bytes that Mp3Dec_MainDataSize() assumes.
  side.private_bits = read(!mpeg1 ? channels : channels == 1 ? 5 : 3);
  for (int channel = 0; mpeg1 && channel < channels; ++channel) {
    for (bool& reuse : side.reuse_scale_factors[channel]) reuse = read(1);
  }
  for (int granule = 0; granule < header.granules(); ++granule) {
    for (int channel = 0; channel < channels; ++channel) {
      if (!ReadGranule(read, mpeg1, side.granules[granule][channel])) return kMp3DecSideInfoError;
    }
  }
  return kMp3DecOk;
}

int32_t Mp3Dec_MainDataSize(const Header& header) {
  constexpr int kSideInfoBytes[2][2] = {{17, 32}, {9, 17}};
  const int side_info_bytes = kSideInfoBytes[header.version != kMpeg1][header.channels() - 1];
  // For a 417-byte MPEG-1 stereo frame without checksum, 417 - 4 - 32 = 381 bytes remain.
  return std::max(0, header.frame_bytes() - kHeaderBytes - (header.has_crc ? 2 : 0) - side_info_bytes);
}

}  // namespace varadid::mp3
