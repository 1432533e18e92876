#include "processing/gain/gain_table.h"

#include <algorithm>

#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

constexpr int32_t kCompressionRatio = 3;
constexpr int32_t kOneQ14 = 1 << 14;
constexpr int32_t kDbPerEntryQ14 = 49321;  // 10 log10(2)
constexpr int32_t kLog2Of10Q14 = 54426;
constexpr uint32_t kLog2OfEQ14 = 23637;

/// log2(1 + e^k) in Q8: the soft knee.
constexpr auto kKneeQ8 = [] {
  std::array<int32_t, 128> table{};
  for (int k = 0; k < 128; ++k) {
    table[k] = Wrap32(constexpr_math::Round(256 * constexpr_math::Log2(1 + constexpr_math::Exp(k))));
  }
  return table;
}();

/// Entry 0 lies 2 dB above full scale on the knee's axis, and interpolation reads one value further.
constexpr int32_t kWidestGainRangeDb = std::ssize(kKneeQ8) - 4;

/// The dB by which `level_db` is reduced when compressed, rounded.
int32_t CompressedAway(int32_t level_db) { return ((kCompressionRatio - 1) * level_db + 1) / kCompressionRatio; }

/// log2(1 + e^x), both in Q14.
int32_t KneeQ14(int32_t x_q14) {
  const uint32_t size = Magnitude32(x_q14);
  const uint32_t index = size >> 14;
  uint32_t knee_q22 = (kKneeQ8[index] << 14) + (kKneeQ8[index + 1] - kKneeQ8[index]) * (size & (kOneQ14 - 1));
  if (x_q14 >= 0) return Wrap32(knee_q22 >> 8);

  // log2(1 + e^-x) = log2(1 + e^x) - x log2(e). The product is formed from x's top 17 bits.
  const int dropped_bits = std::max(15 - NormU32(size), 0);
  const int coarser_bits = std::max(dropped_bits - 6, 0);
  const uint32_t line = ((size >> dropped_bits) * kLog2OfEQ14) >> (6 - dropped_bits + coarser_bits);
  knee_q22 >>= coarser_bits;
  return line < knee_q22 ? Wrap32((knee_q22 - line) >> (8 - coarser_bits)) : 0;
}

/// log10 of the gain that compression gives an entry: `highest_db`, less up to `range_db` along the knee.
int32_t CompressionLogGainQ14(int entry, int32_t highest_db, int32_t range_db) {
  const int32_t input_q14 = ((kCompressionRatio - 1) * (entry - 1) * kDbPerEntryQ14 + 1) / kCompressionRatio;
  const int32_t full_knee_q8 = kKneeQ8[range_db];
  const int32_t numerator_q14 = ((highest_db * full_knee_q8) << 6) - KneeQ14((range_db << 14) - input_q14) * range_db;
  const int32_t denominator_q8 = 20 * full_knee_q8;

  const int shift = numerator_q14 > denominator_q8 >> 8 ? Norm32(numerator_q14) : Norm32(denominator_q8) + 8;
  const int64_t dividend = int64_t{numerator_q14} << shift;
  const int64_t divisor = ShiftLeft(int64_t{denominator_q8}, shift - 8);
  return Wrap32((dividend + (dividend < 0 ? -divisor : divisor) / 2) / divisor);
}

/// log10 of the gain that takes an entry's level to the target.
int32_t LimiterLogGainQ14(int entry, int32_t target_level_dbfs) {
  return ((entry - 1) * kDbPerEntryQ14 - (target_level_dbfs << 14) + 10) / 20;
}

/// 10^x in Q16, by two straight pieces per octave.
int32_t GainQ16(int64_t x_q14) {
  const int64_t log2_q14 =
      x_q14 > 39000 ? ((x_q14 >> 1) * kLog2Of10Q14 + 4096) >> 13 : (x_q14 * kLog2Of10Q14 + 8192) >> 14;
  const int32_t exponent_q14 = Wrap32(log2_q14) + (16 << 14);
  if (exponent_q14 <= 0) return 0;
  const int32_t fraction = exponent_q14 & (kOneQ14 - 1);
  const int32_t rise_q14 =
      fraction >= kOneQ14 / 2 ? kOneQ14 - (((kOneQ14 - fraction) * 9951) >> 13) : (fraction * 6433) >> 13;
  return SaturatingShiftLeft32(kOneQ14 + rise_q14, (exponent_q14 >> 14) - 14);
}

}  // namespace

int GainCore_BuildGainTable(GainTable& table, int16_t compression_gain_db, int16_t target_level_dbfs, bool limiter,
                            int16_t analog_target_db) {
  const int32_t range_db = CompressedAway(compression_gain_db);
  if (range_db < 0 || range_db > kWidestGainRangeDb) return -1;
  const int32_t highest_db =
      analog_target_db - target_level_dbfs + std::max(CompressedAway(compression_gain_db - analog_target_db), 0);
  const int limited_entries = limiter ? 2 + (analog_target_db << 13) / (kDbPerEntryQ14 / 2) : 0;

  for (int entry = 0; entry < std::ssize(table); ++entry) {
    table[entry] = GainQ16(entry < limited_entries ? LimiterLogGainQ14(entry, target_level_dbfs)
                                                   : CompressionLogGainQ14(entry, highest_db, range_db));
  }
  return 0;
}

}  // namespace vozerididozirar
