/*
 * Computes a compressor's output one sample at a time. The constructor derives the smoothing
 * coefficients and a table of gains by level; Process filters the input to find its level, looks
 * up a target gain, moves the running gain towards it and applies that to a delayed copy of the
 * input.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

/// The compressor's fixed-point core written out plainly, in 64-bit integers: Q16 decibels, Q24 gains.
namespace test::reference {

constexpr int64_t kOne16 = 1 << 16;
constexpr int64_t kOne24 = 1 << 24;

// The shift rounds down, also below zero, whereas the divisions elsewhere truncate towards zero;
// swapping one for the other changes low bits.
inline int64_t Q16(int64_t a, int64_t b) { return (a * b) >> 16; }
inline int64_t Q24(int64_t a, int64_t b) { return (a * b) >> 24; }

/// 10^x for x in Q16, as e^r 2^k.
inline int64_t Exp10(int64_t x) {
  const int64_t ln10 = 618095479 >> 12, log2e = 387270501 >> 12, ln2 = 186065279 >> 12;
  const int64_t sixth = 44739243 >> 12, minus_360th = -745654 >> 12, the_21600th = 12428 >> 12;
  const int64_t c = Q16(x, ln10);
  const int64_t octaves_q16 = Q16(std::abs(c), log2e);
  // Rounds to the nearest power of two, which keeps `r` within about half of ln 2, where the
  // fraction below is accurate. For x = -0.3, c is about -0.691, so k = -1, r is about 0.002 and
  // the result is about 0.501.
  const int64_t k = ((octaves_q16 + kOne16 / 2) >> 16) * (c < 0 ? -1 : 1);
  const int64_t r = c - k * ln2;
  const int64_t r2 = Q16(r, r);
  const int64_t denominator = 2 * kOne16 - r + Q16(r2, sixth + Q16(r2, minus_360th + Q16(r2, the_21600th)));
  const int64_t e_r = kOne16 + (2 * r * kOne16) / denominator;
  return k >= 0 ? e_r << k : e_r >> -k;
}

inline int64_t DbToGain24(int64_t db_q16) { return Exp10((db_q16 << 16) / (20 << 16)) << 8; }

struct Core {
  int64_t gains[66];
  int64_t gain = kOne24, makeup = kOne24, hold, lookahead;
  int64_t r, a, c1, c2;
  int64_t prev = 0, h1 = 0, h2 = 0;
  std::array<int64_t, 960> ring{};
  int write, read = 0;

  explicit Core(int64_t rate) {
    const int64_t threshold_db = -6, release_ms = 200, attack_ms = 5, ratio = 6;  // Ratio index 2, soft knee.
    // Dividing by the rate first loses bits on purpose of exactness: at 48000 it gives 349, then
    // 402048, then 2010 for 200 ms.
    const auto coefficient = [rate](int64_t ms) { return ((kOne24 / rate) * 1152) / ms; };
    r = coefficient(release_ms);
    a = coefficient(attack_ms);
    c1 = (kOne24 / (rate + 961)) * rate;
    c2 = (kOne24 / (rate + 8293)) * rate;

    const int64_t t = threshold_db * kOne16, three_db = 3 * kOne16;
    const int64_t lo = t - three_db, hi = t + three_db;
    const int64_t knee_slope = (ratio - 1) * -three_db / ratio;
    const int64_t slope = (ratio - 1) * t / ratio;
    const int64_t over_slope = (ratio - 1) * -789132 / ratio + slope;
    gains[0] = kOne24;
    for (int k = 1; k < 64; ++k) {
      // Entry k is the gain at level k * 512, so x is k/64 of full scale in decibels. The knee
      // spans -9 to -3 dB, and both of its upper formulas give -2.5 dB at -3.
      const int64_t x = -std::llround(20 * std::log10(64.0 / k) * kOne16);
      if (x <= lo) {
        gains[k] = kOne24;
      } else if (x <= hi) {
        gains[k] = DbToGain24(Q16((x - lo) / 6, knee_slope));
      } else {
        gains[k] = DbToGain24(Q16(((t - x) << 16) / t, slope));
      }
    }
    gains[64] = DbToGain24(slope);
    gains[65] = DbToGain24(over_slope);
    lookahead = std::min<int64_t>(rate * 3 / 1000, 959);
    // Writing starts this far ahead of reading, which delays the audio by `lookahead` samples; the
    // cap of 959 keeps the index inside the ring.
    write = static_cast<int>(lookahead);
    hold = lookahead;
  }

  int64_t Process(int64_t x) {
    ring[write] = x;
    h1 = ((h1 + x - prev) * c1) >> 24;
    h2 = ((x - prev + h2) * c2) >> 24;
    prev = x;
    const int64_t d = ((x >> 1) + h1 + 2 * h2) >> 1;
    int64_t level = d + (d >> 1);
    // Maps -32768 to 32767, where negation would give 32768 and leave the table's range.
    if (level < 0) level = ~level;
    int64_t g = -1;
    if (level < 32768) {
      g = gains[level >> 9] + (((gains[(level >> 9) + 1] - gains[level >> 9]) * (level & 511)) >> 9);
    } else if (level <= 131071) {
      g = gains[64] + (((gains[65] - gains[64]) * ((level - 32768) / 3)) >> 15);
    }
    // Any sample that asks for this much reduction or more restarts the hold, so release waits
    // until that sample has left the ring.
    if (g > 0 && g <= gain) {
      gain = Q24(gain, kOne24 - a) + Q24(g, a);
      hold = lookahead;
    } else if (hold > 0) {
      --hold;
    } else {
      gain = Q24(gain, kOne24 - r) + Q24(g, r);
    }
    const int64_t out = Q24(Q24(gain, makeup), ring[read]);
    write = (write + 1) % 960;
    read = (read + 1) % 960;
    return out;
  }
};

}  // namespace test::reference
