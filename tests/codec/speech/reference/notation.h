#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

/// The speech codec's fixed-point notation and its shared logarithm, exponential, sigmoid, square root and sum of
/// squares, spelt out from their definitions in wide integers for the slow references of this folder.
namespace reference::speech {

inline constexpr int64_t kInt32Max = 2147483647;

inline int64_t Low16(int64_t b) { return static_cast<int16_t>(static_cast<uint16_t>(b & 0xFFFF)); }
/// (a times the low half of b) >> 16, from the 48-bit product.
inline int64_t Mulwb(int64_t a, int64_t b) { return (a * Low16(b)) >> 16; }
inline int64_t Mlawb(int64_t acc, int64_t a, int64_t b) { return acc + Mulwb(a, b); }
inline int64_t Rshr(int64_t a, int s) { return s == 1 ? (a >> 1) + (a & 1) : ((a >> (s - 1)) + 1) >> 1; }
inline int64_t Mulww(int64_t a, int64_t b) { return Mulwb(a, b) + a * Rshr(b, 16); }
inline int64_t AddPosSat32(int64_t a, int64_t b) { return std::min(a + b, kInt32Max); }
inline int LeadingZeros32(int64_t x) { return std::countl_zero(static_cast<uint32_t>(x)); }
inline int16_t Int16(int64_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x & 0xFFFF)); }

inline int64_t SqrtApprox(int64_t x) {
  if (x <= 0) return 0;
  const int lz = LeadingZeros32(x);
  const int64_t fraction = std::rotr(static_cast<uint32_t>(x), (24 - lz) & 31) & 127;
  int64_t y = lz % 2 == 1 ? 32768 : 46214;
  y >>= lz >> 1;
  return Mlawb(y, y, 213 * fraction);
}

/// Q7 of log2(x), x > 0.
inline int64_t Lin2Log(int64_t x) {
  const int lz = LeadingZeros32(x);
  const int64_t fraction = ((x << 7) >> (31 - lz)) & 127;  // The seven bits after the leading one.
  return fraction + ((fraction * (128 - fraction) * 179) >> 16) + (31 - lz) * 128;
}

inline int64_t Log2Lin(int64_t y_q7) {
  if (y_q7 < 0) return 0;
  if (y_q7 >= 3968) return kInt32Max;
  const int64_t whole = int64_t{1} << (y_q7 >> 7);
  const int64_t fraction = y_q7 & 127;
  const int64_t g = fraction + ((fraction * (128 - fraction) * -174) >> 16);
  return y_q7 < 2048 ? whole + ((whole * g) >> 7) : whole + (whole >> 7) * g;
}

inline int64_t SigmoidQ15(int64_t x_q5) {
  constexpr int64_t kSlopesQ10[] = {237, 153, 73, 30, 12, 7};
  constexpr int64_t kPositiveQ15[] = {16384, 23955, 28861, 31213, 32178, 32548};
  constexpr int64_t kNegativeQ15[] = {16384, 8812, 3906, 1554, 589, 219};
  if (x_q5 >= 192) return 32767;
  if (x_q5 <= -192) return 0;
  if (x_q5 >= 0) return kPositiveQ15[x_q5 >> 5] + kSlopesQ10[x_q5 >> 5] * (x_q5 & 31);
  return kNegativeQ15[-x_q5 >> 5] - kSlopesQ10[-x_q5 >> 5] * (-x_q5 & 31);
}

struct SumOfSquares {
  int64_t energy;
  int shift;
};

/// The squares added in pairs, each pair shifted down by the shift so far; whenever the sum would be negative as a
/// 32-bit word it loses two bits, and so does a final sum with either of its two top bits set.
inline SumOfSquares SumSqrShift(std::span<const int16_t> x) {
  constexpr int64_t kSignBit = int64_t{1} << 31;
  const auto square = [&](size_t i) { return int64_t{x[i]} * x[i]; };
  int64_t sum = 0;
  int shift = 0;
  size_t i = 0;
  for (; i + 2 <= x.size(); i += 2) {
    sum += (square(i) + square(i + 1)) >> shift;
    if (sum >= kSignBit) {
      sum >>= 2;
      shift += 2;
    }
  }
  if (i < x.size()) sum += square(i) >> shift;
  if (sum >= kSignBit / 2) {
    sum >>= 2;
    shift += 2;
  }
  return {sum, shift};
}

}  // namespace reference::speech
