// Frames written by hand, of every kind that the format allows, against its formulas in double precision.

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>

#include "codec/mp3/standard_tables.h"
#include "mp3_testing.h"
#include "support/checksum.h"
#include "support/measures.h"

namespace test {
namespace {

using namespace varadid::mp3;
using std::numbers::pi;

struct Format {
  bool mpeg1() const { return version_bits == 3; }

  int version_bits, rate_index, frame_bytes;  // At the highest bit rate.
  BandStarts bands;
};

const Format kFormats[] = {
    {3, 1, 960, kBands48000},
    {2, 1, 480, kBands24000},
    {0,
     2,
     1440,
     {{0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
      {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}}},
};

/// The lines that share a scale factor, in the order of the stream.
struct Band {
  int index, window, begin, end;  // The window of a long band is -1.
  int factor = 0, factor_bits = 0;
};

/// A table of codes for pairs, with the bits that extend a magnitude of 15.
struct PairTable {
  int number;
  std::span<const HuffmanCode> codes;
  int largest;  // Magnitude.
  int linbits = 0;
};

/// Every table of the standard that has codes.
const PairTable kPairTables[] = {
    {1, kCodes1, 1},          {2, kCodes2, 2},        {3, kCodes3, 2},        {5, kCodes5, 3},
    {6, kCodes6, 3},          {7, kCodes7, 5},        {8, kCodes8, 5},        {9, kCodes9, 5},
    {10, kCodes10, 7},        {11, kCodes11, 7},      {12, kCodes12, 7},      {13, kCodes13, 15},
    {15, kCodes15, 15},       {16, kCodes16, 16, 1},  {17, kCodes16, 18, 2},  {18, kCodes16, 22, 3},
    {19, kCodes16, 30, 4},    {20, kCodes16, 78, 6},  {21, kCodes16, 270, 8}, {22, kCodes16, 1038, 10},
    {23, kCodes16, 8206, 13}, {24, kCodes24, 30, 4},  {25, kCodes24, 46, 5},  {26, kCodes24, 78, 6},
    {27, kCodes24, 142, 7},   {28, kCodes24, 270, 8}, {29, kCodes24, 526, 9}, {30, kCodes24, 2062, 11},
    {31, kCodes24, 8206, 13},
};

struct Granule {
  int block_type;
  bool mixed;
  const PairTable* table;
  bool table_b;  // For the quadruples.
  int gain, compress, pair_lines, quad_lines;
  bool coarse_factors, pre_emphasis;
  std::array<int, 3> window_gains;
  std::vector<Band> bands;
  std::array<int, 576> values;
};

std::vector<Band> BandsOf(const Format& format, int block_type, bool mixed) {
  const auto& [long_starts, short_starts] = format.bands;
  std::vector<Band> bands;
  const int long_bands = block_type != 2 ? 22 : !mixed ? 0 : format.mpeg1() ? 8 : 6;
  for (int band = 0; band < long_bands; ++band) bands.push_back({band, -1, long_starts[band], long_starts[band + 1]});
  for (int band = mixed ? 3 : 0, line = long_starts[long_bands]; line < 576; ++band) {
    const int width = short_starts[band + 1] - short_starts[band];
    for (int window = 0; window < 3; ++window, line += width) bands.push_back({band, window, line, line + width});
  }
  return bands;
}

bool IsTop(const Band& band) { return band.index == (band.window < 0 ? 21 : 12); }

/// The widths of the scale factors in the order of the stream, and whether the largest bands are emphasised.
struct FactorLayout {
  std::vector<int> bits;
  bool pre_emphasis = false;
};

/// MPEG-1: two widths by the compression code, the second from long band 11 and short band 6 on.
FactorLayout Mpeg1Layout(int code, const std::vector<Band>& bands, bool pre_emphasis) {
  constexpr int kFirst[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
  constexpr int kSecond[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
  FactorLayout layout{.bits = {}, .pre_emphasis = pre_emphasis};
  for (const Band& band : bands) {
    if (!IsTop(band)) layout.bits.push_back(band.index < (band.window < 0 ? 11 : 6) ? kFirst[code] : kSecond[code]);
  }
  return layout;
}

/// MPEG-2 and 2.5: four groups of factors, their widths and sizes by the code (ISO/IEC 13818-3); a right channel
/// coded by intensity reads the code by halves.
FactorLayout LsfLayout(int code, int block_type, bool mixed, bool intensity) {
  // Factors in each group, by row, for long, short and mixed blocks.
  constexpr int kGroupSizes[6][3][4] = {
      {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
      {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
      {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
  };
  int row = 0;
  std::array<int, 4> widths{};
  FactorLayout layout;
  if (intensity) {
    const int i = code / 2;
    if (i < 180) {
      widths = {i / 36, i % 36 / 6, i % 6, 0}, row = 3;
    } else if (i < 244) {
      widths = {(i - 180) / 16 % 4, (i - 180) / 4 % 4, (i - 180) % 4, 0}, row = 4;
    } else {
      widths = {(i - 244) / 3, (i - 244) % 3, 0, 0}, row = 5;
    }
  } else if (code < 400) {
    widths = {code / 16 / 5, code / 16 % 5, code % 16 / 4, code % 4}, row = 0;
  } else if (code < 500) {
    widths = {(code - 400) / 4 / 5, (code - 400) / 4 % 5, (code - 400) % 4, 0}, row = 1;
  } else {
    widths = {(code - 500) / 3, (code - 500) % 3, 0, 0}, row = 2, layout.pre_emphasis = true;
  }
  const int column = block_type != 2 ? 0 : mixed ? 2 : 1;
  for (int group = 0; group < 4; ++group)
    layout.bits.insert(layout.bits.end(), kGroupSizes[row][column][group], widths[group]);
  return layout;
}

/// A negative `compress` draws the scale-factor compression code at random.
Granule RandomGranule(const Format& format, int block_type, bool mixed, bool positions, Random& random,
                      int compress = -1) {
  Granule granule{.block_type = block_type,
                  .mixed = mixed,
                  .table = &kPairTables[random.Between(0, std::size(kPairTables) - 1)],
                  .table_b = random.Between(0, 1) == 1,
                  .gain = random.Between(150, 160),
                  .compress =
                      [&] {
                        const int drawn = random.Between(0, format.mpeg1() ? 15 : 511);  // Drawn even when given.
                        return compress < 0 ? drawn : compress;
                      }(),
                  .pair_lines = 2 * random.Between(0, positions ? 40 : 60),
                  .quad_lines = 0,
                  .coarse_factors = random.Between(0, 1) == 1,
                  .pre_emphasis = false,
                  .window_gains = {0, random.Between(0, 2) * (block_type != 0), block_type != 0},
                  .bands = BandsOf(format, block_type, mixed),
                  .values = {}};
  if (!positions) granule.quad_lines = (576 - granule.pair_lines) / 4 * 4;
  const FactorLayout layout = format.mpeg1() ? Mpeg1Layout(granule.compress, granule.bands, random.Between(0, 1) == 1)
                                             : LsfLayout(granule.compress, block_type, mixed, positions);
  granule.pre_emphasis = layout.pre_emphasis;
  auto bits = layout.bits.begin();
  for (Band& band : granule.bands) {
    if (IsTop(band)) continue;
    band.factor_bits = *bits++;
    band.factor = random.Between(0, positions ? (1 << band.factor_bits) - 1 : std::min(3, (1 << band.factor_bits) - 1));
  }
  const int largest = granule.table->largest;
  for (int i = 0; i < granule.pair_lines; ++i) {
    granule.values[i] = std::clamp(random.Between(-4, 4) * random.Between(0, 3), -largest, largest);
  }
  for (int i = 0; i < granule.quad_lines; ++i) granule.values[granule.pair_lines + i] = random.Between(-4, 4) / 4;
  if (granule.pair_lines > 0) {
    granule.values[random.Between(0, granule.pair_lines - 1)] = random.Between(-largest, largest) % 701;
  }
  return granule;
}

struct BitWriter {
  /// The low `count` bits of `value`, the first the highest; a count beyond 32 leads with zeros.
  void Put(uint32_t value, int count) {
    while (count-- > 0) bits.push_back(count < 32 && (value >> count & 1));
  }
  void PutCode(std::span<const HuffmanCode> codes, int value) {
    const HuffmanCode code = *std::ranges::find(codes, value, &HuffmanCode::value);
    Put(code.code, code.length);
  }

  std::vector<bool> bits;
};

/// Pairs go through the granule's table in every region.
void WriteMainData(const Granule& granule, BitWriter& out) {
  for (const Band& band : granule.bands) out.Put(band.factor, band.factor_bits);
  const int linbits = granule.table->linbits;
  // A table with linbits codes 15 for every larger magnitude.
  const auto clipped = [&](int line) {
    const int magnitude = std::abs(granule.values[line]);
    return linbits > 0 ? std::min(15, magnitude) : magnitude;
  };
  for (int line = 0; line < granule.pair_lines + granule.quad_lines; ++line) {
    if (line < granule.pair_lines) {
      if (line % 2 == 0) out.PutCode(granule.table->codes, 16 * clipped(line) + clipped(line + 1));
    } else if ((line - granule.pair_lines) % 4 == 0) {
      out.PutCode(granule.table_b ? kCodesB : kCodesA,
                  8 * clipped(line) + 4 * clipped(line + 1) + 2 * clipped(line + 2) + clipped(line + 3));
    }
    if (linbits > 0 && clipped(line) == 15) out.Put(std::abs(granule.values[line]) - 15, linbits);
    if (clipped(line) != 0) out.Put(granule.values[line] < 0, 1);
  }
  out.Put(0, 2);  // Stuffing, which reads as the start of one more quadruple.
}

void WriteSideInfo(const Format& format, const Granule& granule, size_t main_bits, BitWriter& out) {
  out.Put(main_bits, 12);
  out.Put(granule.pair_lines / 2, 9);
  out.Put(granule.gain, 8);
  out.Put(granule.compress, format.mpeg1() ? 4 : 9);
  out.Put(granule.block_type != 0, 1);
  const int table = granule.table->number;
  if (granule.block_type != 0) {
    out.Put(granule.block_type * 2 + granule.mixed, 3);
    out.Put(table << 5 | table, 10);
    for (const int gain : granule.window_gains) out.Put(gain, 3);
  } else {
    out.Put(table << 10 | table << 5 | table, 15);
    out.Put(~0u, 7);  // The largest region counts point beyond the last band.
  }
  out.Put(granule.pre_emphasis, format.mpeg1());  // From the compression code otherwise.
  out.Put(granule.coarse_factors * 2 + granule.table_b, 2);
}

std::string WriteFrame(const Format& format, int stereo_mode, std::span<const Granule> granules) {
  BitWriter frame, main_data;
  frame.Put(0x7FF << 5 | format.version_bits << 3 | 0b011, 16);
  frame.Put(14 << 12 | format.rate_index << 10 | 1 << 6 | stereo_mode << 4, 16);
  frame.Put(0, format.mpeg1() ? 20 : 10);
  for (const Granule& granule : granules) {
    const size_t start = main_data.bits.size();
    WriteMainData(granule, main_data);
    WriteSideInfo(format, granule, main_data.bits.size() - start, frame);
  }
  frame.bits.insert(frame.bits.end(), main_data.bits.begin(), main_data.bits.end());
  std::string bytes(format.frame_bytes, 0);
  for (size_t i = 0; i < frame.bits.size(); ++i) bytes.at(i / 8) |= frame.bits[i] << (7 - i % 8);
  return bytes;
}

/// A frame of a stream whose main data may start in bytes that earlier frames left unused.
struct PlannedFrame {
  std::vector<Granule> granules;  // By granule, then channel; every one ends at the last line.
  int leftover_bytes = -1;        // Stuffs the granules so that this many bytes of the frame stay unused; -1: none.
  bool overreach = false;         // Claims that its main data start one byte before the unused ones.
};

/// Each frame's main data start as far back as the unused bytes and the side information's field allow.
std::string WriteReservoirStream(const Format& format, int stereo_mode, const std::vector<PlannedFrame>& frames) {
  const int side_bytes = 4 + (format.mpeg1() ? 32 : 17);
  const int slot_bytes = format.frame_bytes - side_bytes;
  const int begin_bits = format.mpeg1() ? 9 : 8;
  const int largest_begin = (1 << begin_bits) - 1;
  std::string main(frames.size() * slot_bytes, 0);
  std::vector<std::string> sides;
  int data_end = 0;
  for (size_t index = 0; index < frames.size(); ++index) {
    const PlannedFrame& planned = frames[index];
    const int slot_start = static_cast<int>(index) * slot_bytes;
    const int begin = std::min(largest_begin, slot_start - data_end);
    std::vector<BitWriter> granule_bits(planned.granules.size());
    size_t bits = 0;
    for (size_t i = 0; i < planned.granules.size(); ++i) {
      WriteMainData(planned.granules[i], granule_bits[i]);
      bits += granule_bits[i].bits.size();
    }
    if (planned.leftover_bytes >= 0) {
      const size_t wanted = 8 * static_cast<size_t>(slot_bytes + begin - planned.leftover_bytes);
      EXPECT_GE(wanted, bits);
      const size_t share = (wanted - bits) / granule_bits.size();
      for (BitWriter& writer : granule_bits) writer.Put(0, static_cast<int>(share));
      granule_bits.back().Put(0, static_cast<int>(wanted - bits - share * granule_bits.size()));
      bits = wanted;
    }
    const int start = slot_start - begin;
    EXPECT_LE(start + static_cast<int>((bits + 7) / 8), slot_start + slot_bytes) << "frame " << index;
    int bit = 8 * start;
    for (const BitWriter& writer : granule_bits) {
      for (const bool value : writer.bits) main.at(bit / 8) |= static_cast<char>(value << (7 - bit % 8)), ++bit;
    }
    data_end = (bit + 7) / 8;

    BitWriter frame;
    frame.Put(0x7FF << 5 | format.version_bits << 3 | 0b011, 16);
    frame.Put(14 << 12 | format.rate_index << 10 | 1 << 6 | stereo_mode << 4, 16);
    EXPECT_LE(begin + planned.overreach, largest_begin);
    frame.Put(begin + planned.overreach, begin_bits);
    frame.Put(0, format.mpeg1() ? 11 : 2);
    for (size_t i = 0; i < planned.granules.size(); ++i) {
      WriteSideInfo(format, planned.granules[i], granule_bits[i].bits.size(), frame);
    }
    EXPECT_EQ(frame.bits.size(), 8 * static_cast<size_t>(side_bytes));
    std::string bytes(side_bytes, 0);
    for (size_t i = 0; i < frame.bits.size(); ++i) bytes.at(i / 8) |= frame.bits[i] << (7 - i % 8);
    sides.push_back(bytes);
  }
  // Only now are the bytes of every slot known.
  std::string stream;
  for (size_t index = 0; index < frames.size(); ++index)
    stream += sides[index] + main.substr(index * slot_bytes, slot_bytes);
  return stream;
}

using Lines = std::array<double, 576>;

Lines Requantise(const Granule& granule) {
  constexpr int kEmphasis[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
  Lines lines;
  for (const Band& band : granule.bands) {
    const int factor = band.factor + (band.window < 0 && granule.pre_emphasis ? kEmphasis[band.index] : 0);
    const double octaves = (granule.gain - 210) / 4.0 - (band.window < 0 ? 0 : 2 * granule.window_gains[band.window]) -
                           factor * (granule.coarse_factors ? 1 : 0.5);
    for (int i = band.begin; i < band.end; ++i) {
      lines[i] = granule.values[i] * std::cbrt(std::abs(granule.values[i])) * std::exp2(octaves);
    }
  }
  return lines;
}

/// The intensity position of a band of the right channel, or -1.
int PositionOf(const Format& format, const Granule& right, const Band& band) {
  const auto silent_from = [&](const Band& first) {
    return std::ranges::none_of(right.bands, [&](const Band& other) {
      return other.begin >= first.begin && (first.window < 0 || other.window == first.window) &&
             std::any_of(&right.values[other.begin], right.values.data() + other.end, std::identity());
    });
  };
  if (!silent_from(band)) return -1;
  const Band& source = !IsTop(band) ? band : *(&band - (band.window < 0 ? 1 : 3));
  if (!silent_from(source)) return 0;
  // The largest value that a factor's width allows marks a band without intensity; 7 in MPEG-1.
  const int limit = format.mpeg1() ? 7 : (1 << source.factor_bits) - 1;
  return source.factor < limit ? source.factor : -1;
}

void UndoStereo(const Format& format, int stereo_mode, const Granule& right_granule, Lines& left, Lines& right) {
  for (const Band& band : right_granule.bands) {
    const int position = stereo_mode & 1 ? PositionOf(format, right_granule, band) : -1;
    for (int i = band.begin; i < band.end; ++i) {
      const double a = left[i], b = right[i];
      if (position >= 0 && format.mpeg1()) {
        const double sine = std::sin(position * pi / 12), cosine = std::cos(position * pi / 12);
        left[i] = a * sine / (sine + cosine);
        right[i] = a * cosine / (sine + cosine);
      } else if (position >= 0) {
        const double softer = a * std::exp2(-std::ceil(position / 2.0) * (right_granule.compress % 2 ? 0.5 : 0.25));
        left[i] = position % 2 ? softer : a;
        right[i] = position % 2 ? a : softer;
      } else if (stereo_mode & 2) {
        left[i] = (a + b) / std::sqrt(2);
        right[i] = (a - b) / std::sqrt(2);
      }
    }
  }
}

class ReferenceFilterBank {
 public:
  void Add(const Granule& granule, const Lines& stream_order) {
    Lines lines = stream_order;
    int long_subbands = 0;
    for (const Band& band : granule.bands) {
      const int width = band.end - band.begin;
      if (band.window < 0) long_subbands = band.end / 18;
      for (int k = 0; band.window >= 0 && k < width; ++k) {
        lines[band.begin - band.window * width + 3 * k + band.window] = stream_order[band.begin + k];
      }
    }
    ReduceAliases(lines, long_subbands);
    double slots[18][32];
    for (int subband = 0; subband < 32; ++subband) {
      const auto block = Block(&lines[18 * subband], granule.mixed && subband < long_subbands ? 0 : granule.block_type);
      for (int t = 0; t < 18; ++t) {
        slots[t][subband] = (block[t] + overlap_[subband][t]) * (subband % 2 && t % 2 ? -1 : 1);
        overlap_[subband][t] = block[18 + t];
      }
    }
    for (const auto& slot : slots) Synthesise(slot);
  }

  std::vector<double> output;

 private:
  static void ReduceAliases(Lines& lines, int long_subbands) {
    for (int border = 18; border < 18 * long_subbands; border += 18) {
      for (int i = 0; const double c : {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037}) {
        const double a = lines[border - 1 - i], b = lines[border + i];
        lines[border - 1 - i] = (a - b * c) / std::hypot(1, c);
        lines[border + i++] = (b + a * c) / std::hypot(1, c);
      }
    }
  }

  static std::array<double, 36> Block(const double* lines, int type) {
    const auto imdct = [](const double* x, int stride, int n, int i) {
      double sum = 0;
      for (int k = 0; k < n / 2; ++k)
        sum += x[k * stride] * std::cos(pi / (2 * n) * (2 * i + 1 + n / 2.0) * (2 * k + 1));
      return sum;
    };
    const auto sine = [](int i, int n) { return std::sin(pi / n * (i + 0.5)); };
    std::array<double, 36> block{};
    for (int i = 0; i < 36; ++i) {
      const int j = type == 3 ? 35 - i : i;
      const double window = type == 0 || j < 18 ? sine(j, 36) : j < 24 ? 1 : j < 30 ? sine(j - 18, 12) : 0;
      if (type != 2) block[i] = window * imdct(lines, 1, 36, i);
      if (type == 2) block[6 + i / 12 * 6 + i % 12] += sine(i % 12, 12) * imdct(lines + i / 12, 3, 12, i % 12);
    }
    return block;
  }

  void Synthesise(const double* slot) {
    for (int i = 63; i >= 0; --i) {
      double sum = 0;
      for (int k = 0; k < 32; ++k) sum += slot[k] * std::cos((16 + i) * (2 * k + 1) * pi / 64);
      v_.push_front(sum);
    }
    for (int j = 0; j < 32; ++j) {
      double sum = 0;
      for (int i = 0; i < 16; ++i) sum += v_[64 * i + 32 * (i % 2) + j] * kSynthesisWindowQ16[j + 32 * i];
      output.push_back(std::clamp(sum / 2, -32768.0, 32767.0));
    }
  }

  double overlap_[32][18] = {};
  std::deque<double> v_ = std::deque<double>(1024);
};

/// Holds interleaved stereo output to the two channels of the formulas, within a step of the output.
void ExpectWithinAStep(const Pcm& decoded, const ReferenceFilterBank (&reference)[2]) {
  ASSERT_EQ(decoded.size(), 2 * reference[0].output.size());
  double squares = 0, worst = 0;
  for (size_t i = 0; i < decoded.size(); ++i) {
    const double error = decoded[i] - reference[i % 2].output[i / 2];
    squares += error * error;
    worst = std::max(worst, std::abs(error));
  }
  // Rounding to whole steps alone leaves 0.29 RMS; the fixed-point filter bank may add a little.
  EXPECT_LT(std::sqrt(squares / decoded.size()), 0.34);
  EXPECT_LT(worst, 1);
}

TEST(Mp3Frames, MatchTheFormulasWithinOneStep) {
  constexpr std::pair<int, bool> kBlocks[] = {{0, false}, {1, false}, {2, false}, {2, true},
                                              {2, true},  {2, true},  {2, false}, {3, false}};
  Random random;
  uint32_t checksum = Checksum(std::string_view());
  for (const Format& format : kFormats) {
    for (int stereo_mode = 0; stereo_mode < 4; ++stereo_mode) {
      SCOPED_TRACE(testing::Message() << "version bits " << format.version_bits << ", stereo mode " << stereo_mode);
      ReferenceFilterBank reference[2];
      std::vector<Granule> granules;
      std::string stream;
      for (const auto& [type, mixed] : kBlocks) {
        const Granule left = RandomGranule(format, type, mixed, false, random);
        const Granule right = RandomGranule(format, type, mixed, stereo_mode & 1, random);
        Lines lines[2] = {Requantise(left), Requantise(right)};
        UndoStereo(format, stereo_mode, right, lines[0], lines[1]);
        for (const int channel : {0, 1}) reference[channel].Add(left, lines[channel]);
        granules.insert(granules.end(), {left, right});
        if (format.mpeg1() && granules.size() < 4) continue;
        stream += WriteFrame(format, stereo_mode, granules);
        granules.clear();
      }

      const Pcm decoded = Mp3Decoder().Decode(stream);
      checksum = Checksum(decoded, checksum);
      ExpectWithinAStep(decoded, reference);
      EXPECT_GT(Rms(decoded), 100);
    }
  }
  // The formulas fix the output to within a step; where inside it each sample falls is the decoder's own rounding,
  // which no rule here fixes. This pin is the decoder's own output, recorded when these frames were written: it
  // judges nothing, and only tells of any change in that rounding, to be renewed when the change is meant.
  EXPECT_EQ(checksum, 3456562554U);
}

/// Compares a stream of left and right granules, of which `silenced` are expected to decode as silence, to the
/// formulas.
void ExpectTheFormulas(const Format& format, int stereo_mode, std::span<const Granule> granules,
                       const std::vector<bool>& silenced, std::string_view stream) {
  ReferenceFilterBank reference[2];
  for (size_t i = 0; i < granules.size(); i += 2) {
    Granule left = granules[i], right = granules[i + 1];
    if (silenced[i]) left.values = right.values = {};
    Lines lines[2] = {Requantise(left), Requantise(right)};
    UndoStereo(format, stereo_mode, right, lines[0], lines[1]);
    for (const int channel : {0, 1}) reference[channel].Add(left, lines[channel]);
  }
  ExpectWithinAStep(Mp3Decoder().Decode(stream), reference);
}

TEST(Mp3Frames, TakeMainDataFromTheReservoirOnlyWhileItHoldsThem) {
  constexpr std::pair<int, bool> kBlocks[] = {{0, false}, {2, true}, {1, false}, {2, false}, {3, false}};
  Random random;
  for (const Format& format : {kFormats[0], kFormats[1]}) {
    for (const int stereo_mode : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "version bits " << format.version_bits << ", stereo mode " << stereo_mode);
      int block = 0;
      // Every line of every granule is coded, so that the stuffing after them reads as nothing.
      const auto frame = [&](bool silent, int leftover_bytes = -1, bool overreach = false) {
        PlannedFrame planned{.granules = {}, .leftover_bytes = leftover_bytes, .overreach = overreach};
        for (size_t i = 0; i < (format.mpeg1() ? 4U : 2U); ++i, ++block) {
          const auto [type, mixed] = kBlocks[block / 2 % std::size(kBlocks)];
          Granule granule;
          do granule = RandomGranule(format, type, mixed, false, random);
          while (granule.pair_lines % 4 != 0);
          if (silent) granule.values = {};
          planned.granules.push_back(granule);
        }
        return planned;
      };
      // The fourth frame takes exactly the 37 bytes that the third left; the sixth claims one byte more than the
      // fifth left and is decoded without main data. Two silent frames before it make that silence, whatever of
      // the filter bank's history it clears.
      const std::vector<PlannedFrame> frames = {
          frame(false),           frame(false), frame(false, 37), frame(true, 0), frame(true, 23),
          frame(false, -1, true), frame(false), frame(false),     frame(false),
      };
      std::vector<Granule> granules;
      std::vector<bool> silenced;
      for (const PlannedFrame& planned : frames) {
        granules.insert(granules.end(), planned.granules.begin(), planned.granules.end());
        silenced.insert(silenced.end(), planned.granules.size(), planned.overreach);
      }
      ExpectTheFormulas(format, stereo_mode, granules, silenced, WriteReservoirStream(format, stereo_mode, frames));
    }
  }
}

TEST(Mp3Frames, ReadTheFactorsOfEveryLowRateCompressionCode) {
  constexpr std::pair<int, bool> kBlocks[] = {{0, false}, {2, false}, {2, true}, {1, false}, {3, false}};
  // With intensity stereo the left channel reads the code whole and the right one by halves.
  constexpr int kIntensity = 1;
  const Format& format = kFormats[1];
  Random random;
  std::vector<Granule> granules;
  std::string stream;
  for (int code = 0; code < 1 << 9; ++code) {  // Every value of the side information's field.
    const auto [type, mixed] = kBlocks[code % std::size(kBlocks)];
    const Granule pair[] = {RandomGranule(format, type, mixed, false, random, code),
                            RandomGranule(format, type, mixed, true, random, code)};
    stream += WriteFrame(format, kIntensity, pair);
    granules.insert(granules.end(), std::begin(pair), std::end(pair));
  }
  ExpectTheFormulas(format, kIntensity, granules, std::vector<bool>(granules.size()), stream);
}

TEST(Mp3Frames, CountTheBitsThatTheyRead) {
  const Format& format = kFormats[1];
  Random random;
  Mp3Decoder mp3;
  size_t bytes = 0;
  for (int frame = 0; frame < 3; ++frame) {
    const Granule pair[] = {RandomGranule(format, 0, false, false, random),
                            RandomGranule(format, 0, false, false, random)};
    mp3.Give(WriteFrame(format, 0, pair));
    ASSERT_EQ(mp3.decoder.DecodeFrame(&mp3.io), 0);
    bytes += mp3.input.size();
    EXPECT_EQ(mp3.io.totalBits, 8 * bytes);
  }
}

}  // namespace
}  // namespace test
