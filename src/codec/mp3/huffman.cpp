/*
 * Turns the Huffman-coded part of a granule into signed integer lines. Lookup tables are built at
 * compile time from the lists of codes; a lookup peeks at the input, finds its entry by the number
 * of leading zeros and advances the bit cursor by the code's length. Pairs come first, in three
 * regions with a table each, then groups of four until the granule's bits run out. The steps share
 * one cursor, so signs and extra bits must be read in stream order.
 */
#include "codec/mp3/huffman.h"

#include <algorithm>
#include <bit>
#include <span>

#include "codec/mp3/standard_tables.h"

namespace varadid::mp3 {
namespace {

constexpr int kLongestCode = 19;

/// The long codes are long because they begin with many zeros. So the codes are sorted into ranges by that number, and
/// within a range the few bits after the first 1 index a table.
struct Range {
  uint16_t first_entry;
  uint8_t index_bits;
};
using Ranges = std::array<Range, kLongestCode + 2>;  // The last only marks the end.

struct Entry {
  uint8_t value;
  uint8_t length;
};

// For a code of 0 this gives -1, which makes LeadingZeros return the whole length. For 00101 both
// functions give 2.
constexpr int BitsAfterFirstOne(HuffmanCode code) { return static_cast<int>(std::bit_width(code.code)) - 1; }
constexpr int LeadingZeros(HuffmanCode code) { return code.length - 1 - BitsAfterFirstOne(code); }

constexpr Ranges MakeRanges(std::span<const HuffmanCode> codes) {
  Ranges ranges{};
  for (const HuffmanCode& code : codes) {
    uint8_t& index_bits = ranges[LeadingZeros(code)].index_bits;
    index_bits = std::max<int>(index_bits, BitsAfterFirstOne(code));
  }
  // A range without codes has 0 index bits but still takes one entry. The last first_entry is
  // thereby the size of the whole table.
  for (size_t i = 1; i < ranges.size(); ++i) {
    ranges[i].first_entry = ranges[i - 1].first_entry + (1 << ranges[i - 1].index_bits);
  }
  return ranges;
}

template <size_t kSize>
constexpr std::array<Entry, kSize> MakeEntries(std::span<const HuffmanCode> codes, const Ranges& ranges) {
  std::array<Entry, kSize> entries{};
  for (const HuffmanCode& code : codes) {
    const Range range = ranges[LeadingZeros(code)];
    size_t first = range.first_entry;
    size_t count = kSize - first;  // The code of all zeros also stands for every range with more.
    if (code.code != 0) {
      // A code fills every entry that the bits after it could select. With 3 index bits, 00101
      // fills 1 << (3 - 2) = 2 entries, from offset (5 - 4) * 2 = 2.
      count = size_t{1} << (range.index_bits - BitsAfterFirstOne(code));
      first += (code.code - std::bit_floor(code.code)) * count;
    }
    std::fill_n(entries.begin() + first, count, Entry{code.value, code.length});
  }
  return entries;
}

/// Reads one code of the table `kCodes`.
template <const auto& kCodes>
int Mp3Dec_HuffTable(Mp3DecBits& bits) {
  static constexpr Ranges kRanges = MakeRanges(kCodes);
  static constexpr auto kEntries = MakeEntries<kRanges.back().first_entry>(kCodes, kRanges);

  const uint32_t window = PeekBits(bits);
  // The added bit stops the count at 19, so that even a window of zeros picks a valid range.
  const int zeros = std::countl_zero(window | 1u << (31 - kLongestCode));
  const Range range = kRanges[zeros];
  const Entry entry = kEntries[range.first_entry + (((window << zeros) & INT32_MAX) >> (31 - range.index_bits))];
  bits.used_bits += entry.length;
  return entry.value;
}

// Consumes no bits. The zeros it yields have no sign bits either.
int NoCode(Mp3DecBits&) { return 0; }

struct PairTable {
  int (*read_code)(Mp3DecBits&);
  int linbits = 0;  ///< The bits that extend a magnitude of 15.
};

constexpr auto kPairTables = [] {
  std::array<PairTable, 32> tables = {{
      {NoCode},
      {Mp3Dec_HuffTable<kCodes1>},
      {Mp3Dec_HuffTable<kCodes2>},
      {Mp3Dec_HuffTable<kCodes3>},
      {NoCode},
      {Mp3Dec_HuffTable<kCodes5>},
      {Mp3Dec_HuffTable<kCodes6>},
      {Mp3Dec_HuffTable<kCodes7>},
      {Mp3Dec_HuffTable<kCodes8>},
      {Mp3Dec_HuffTable<kCodes9>},
      {Mp3Dec_HuffTable<kCodes10>},
      {Mp3Dec_HuffTable<kCodes11>},
      {Mp3Dec_HuffTable<kCodes12>},
      {Mp3Dec_HuffTable<kCodes13>},
      {NoCode},
      {Mp3Dec_HuffTable<kCodes15>},
  }};
  // Tables 16 to 23 share one list of codes and 24 to 31 another; they differ in their linbits.
  size_t next = 16;
  for (const int linbits : {1, 2, 3, 4, 6, 8, 10, 13}) tables[next++] = {Mp3Dec_HuffTable<kCodes16>, linbits};
  for (const int linbits : {4, 5, 6, 7, 8, 9, 11, 13}) tables[next++] = {Mp3Dec_HuffTable<kCodes24>, linbits};
  return tables;
}();

/// Only a magnitude other than 0 has a sign bit.
int32_t ReadSign(int32_t magnitude, Mp3DecBits& bits) {
  // For a negative 5, 5 ^ -1 is -6, and adding 1 gives -5.
  const int32_t negative = Mp3Dec_GetBits(bits, magnitude != 0);
  return (magnitude ^ -negative) + negative;
}

void Mp3Dec_DecodePair(const PairTable& table, Mp3DecBits& bits, int32_t* lines) {
  const int pair = table.read_code(bits);
  lines[0] = ReadSign(pair / 16, bits);
  lines[1] = ReadSign(pair % 16, bits);
}

// The extra bits and sign of the first line precede those of the second. With 4 linbits, a 15
// followed by 6 gives 21.
void Mp3Dec_DecodePairLinbits(const PairTable& table, Mp3DecBits& bits, int32_t* lines) {
  const int pair = table.read_code(bits);
  for (const int magnitude : {pair / 16, pair % 16}) {
    *lines++ = ReadSign(magnitude < 15 ? magnitude : 15 + Mp3Dec_GetBits(bits, table.linbits), bits);
  }
}

std::array<int32_t, 4> Mp3Dec_DecodeQuad(bool table_b, Mp3DecBits& bits) {
  const int quad = table_b ? Mp3Dec_HuffTable<kCodesB>(bits) : Mp3Dec_HuffTable<kCodesA>(bits);
  std::array<int32_t, 4> lines;
  for (int i = 0; i < 4; ++i) lines[i] = ReadSign(quad >> (3 - i) & 1, bits);
  return lines;
}

/// Where each of the three regions of pairs, which have a table each, would end in a granule full of pairs.
std::array<int, 3> RegionEnds(const GranuleInfo& granule, const Header& header) {
  const BandStarts& bands = header.bands();
  if (granule.block_type == kShortBlock) {
    // The count takes each window for a band of its own, so 8 means (8 + 1) / 3 = 3 short bands.
    const int short_bands = (granule.region0_count + 1) / kWindows;
    return {header.version == kMpeg1 ? 36 : kWindows * bands.short_blocks[short_bands], kLines, kLines};
  }
  // Counts of 15 and 7 would give 24; the limit keeps the index at the end of the last band.
  const int region2_band = std::min(granule.region0_count + granule.region1_count + 2, kLongBands);
  return {bands.long_blocks[granule.region0_count + 1], bands.long_blocks[region2_band], kLines};
}

int DecodePairs(Spectrum& lines, const GranuleInfo& granule, Mp3DecBits& bits, const Header& header) {
  const std::array<int, 3> region_ends = RegionEnds(granule, header);
  int line = 0;
  for (size_t region = 0; region < region_ends.size(); ++region) {
    const PairTable& table = kPairTables[granule.table_select[region]];
    // `line` carries over from region to region. As no region ends beyond kLines, a large
    // big_values cannot push the writes out of the spectrum.
    for (const int end = std::min(region_ends[region], 2 * granule.big_values); line < end; line += 2) {
      (table.linbits > 0 ? Mp3Dec_DecodePairLinbits : Mp3Dec_DecodePair)(table, bits, &lines[line]);
    }
  }
  return line;
}

}  // namespace

// Lines from the returned count upwards are not written and keep what they held.
int Mp3Dec_HuffmanDecode(Spectrum& lines, const GranuleInfo& granule, Mp3DecBits& bits, uint32_t start_bit,
                         const Header& header) {
  const uint32_t end_bit = start_bit + granule.part2_3_length;
  int line = DecodePairs(lines, granule, bits, header);
  while (line < kLines && bits.used_bits < end_bit) {
    const std::array<int32_t, 4> quad = Mp3Dec_DecodeQuad(granule.count1_table_b, bits);
    if (bits.used_bits > end_bit) break;  // That was stuffing.
    const int count = std::min<int>(quad.size(), kLines - line);
    std::copy_n(quad.begin(), count, &lines[line]);
    line += count;
  }
  // Whether the loops read too little or too much, the next reader starts where part2_3_length
  // says.
  bits.used_bits = end_bit;
  return line;
}

}  // namespace varadid::mp3
