#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

/// Time compression written out plainly, step by step, in 64-bit integers that are wrapped to the widths of the
/// text wherever it keeps a value in a narrower word.
namespace test::reference {

inline int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
inline int16_t Wrap16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }
inline int16_t Saturate16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767)); }

/// Left shifts that bring the value just below the sign bit; a negative value is complemented first.
inline int Norm(int32_t value) {
  if (value == 0) return 0;
  uint32_t bits = static_cast<uint32_t>(value < 0 ? ~value : value);
  int shifts = 0;
  while (bits < 0x40000000u) {
    bits <<= 1;
    ++shifts;
  }
  return shifts;
}

inline int32_t Shift(int32_t value, int left) { return left >= 0 ? Wrap32(int64_t{value} << left) : value >> -left; }

inline int32_t SqrtFloor(int32_t value) {
  int64_t root = 0;
  while ((root + 1) * (root + 1) <= value) ++root;
  return static_cast<int32_t>(root);
}

struct Decimator {
  std::vector<int32_t> taps_q12;
  int delay;
};

/// 44100 Hz has no filter of its own: the 48 kHz one serves it, at its own factor.
inline Decimator DecimatorFor(int rate_hz) {
  switch (rate_hz) {
    case 8000:
      return {{1229, 1638, 1229}, 2};
    case 16000:
      return {{614, 819, 1229, 819, 614}, 3};
    case 32000:
      return {{584, 512, 625, 667, 625, 512, 584}, 4};
    default:
      return {{1019, 390, 427, 440, 427, 390, 1019}, 4};
  }
}

struct Row {
  int32_t position, den_weight, num_weight;
};
constexpr Row kRows[17] = {{120, 32, 64},   {140, 44, 75},   {150, 50, 80},   {160, 57, 85},   {180, 72, 96},
                           {200, 89, 107},  {210, 98, 112},  {220, 108, 117}, {240, 128, 128}, {260, 150, 139},
                           {270, 162, 144}, {280, 174, 149}, {300, 200, 160}, {320, 228, 171}, {330, 242, 176},
                           {340, 257, 181}, {360, 288, 192}};

inline std::vector<int> FitPositions(int m) {
  switch (m) {
    case 1:
      return {0, 8, 16};
    case 2:
      return {0, 4, 8, 12, 16};
    case 4:
      return {0, 2, 4, 6, 8, 10, 12, 14, 16};
    default:
      return {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16};
  }
}

/// Only the index matters to the analyser.
inline int RefinePeak(int32_t y0, int32_t y1, int32_t y2, int m, int i) {
  const std::vector<int> f = FitPositions(m);
  const int32_t num = -3 * y0 + 4 * y1 - y2;
  const int32_t den = y0 - 2 * y1 + y2;
  const int32_t t = 120 * num;
  const int16_t stp = Wrap16(kRows[f[m]].position - kRows[f[m - 1]].position);
  const int16_t strt = Wrap16((kRows[f[m]].position + kRows[f[m - 1]].position) / 2);
  if (t < -den * strt) {
    int32_t lmt = strt - stp;
    for (int k = 1;; ++k, lmt -= stp) {
      if (k == m || t > -den * lmt) return 2 * m * i - k;
    }
  }
  if (t > -den * (strt + stp)) {
    int32_t lmt = strt + 2 * stp;
    for (int k = 1;; ++k, lmt += stp) {
      if (k == m || t < -den * lmt) return 2 * m * i + k;
    }
  }
  return 2 * m * i;
}

/// The period in input samples.
inline int PitchPeriod(const std::vector<int16_t>& x, int rate_hz, int m, int32_t max_input) {
  // To 4 kHz: 110 samples, 60 of lag ahead of 50 to correlate.
  const Decimator d = DecimatorFor(rate_hz);
  const int taps = static_cast<int>(d.taps_q12.size());
  const int factor = 2 * m;
  std::vector<int32_t> s(110);
  for (int k = 0; k < 110; ++k) {
    int64_t sum = 2048;
    for (int j = 0; j < taps; ++j) sum += d.taps_q12[j] * int64_t{x[taps - 1 + d.delay + k * factor - j]};
    s[k] = Saturate16(sum >> 12);
  }

  const int32_t square = max_input * max_input;
  const int shift = std::max(0, 6 - Norm(square));
  std::vector<int32_t> raw(50);
  int64_t largest = 0;
  for (int i = 0; i < 50; ++i) {
    int32_t sum = 0;
    for (int j = 0; j < 50; ++j) sum = Wrap32(int64_t{sum} + ((s[60 + j] * s[50 - i + j]) >> shift));
    raw[i] = sum;
    largest = std::max<int64_t>(largest, std::abs(int64_t{sum}));
  }
  const int scale = std::max(0, 17 - Norm(static_cast<int32_t>(std::min<int64_t>(largest, 0x7FFFFFFF))));
  std::vector<int32_t> c(51, 0);  // The 51st lag is never correlated.
  for (int i = 0; i < 50; ++i) c[i] = Saturate16(raw[i] >> scale);

  int best = 0;
  for (int i = 1; i < 50; ++i) {
    if (c[i] > c[best]) best = i;
  }
  int index = 0;
  if (best == 0) {
    index = 0;
  } else if (best == 49 && c[49] <= c[50]) {
    index = (2 * best + 1) * m;
  } else {
    index = RefinePeak(c[best - 1], c[best], c[best + 1], m, best);
  }
  return index + 20 * m;
}

inline int32_t ScaledDot(const int16_t* a, const int16_t* b, int n, int shift) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum = Wrap32(int64_t{sum} + ((a[i] * b[i]) >> shift));
  return sum;
}

inline bool IsActiveSpeech(int32_t e1, int32_t e2, int period, int scaling) {
  const int rs = std::max(0, 16 - Norm(75000));
  // Each energy stays below 2^31, their sum need not: a 32-bit sum would let a loud block pass for a quiet one and
  // lose a period of it. The sum is taken whole.
  int32_t left = Wrap32((int64_t{e1} + e2) / 16) >> rs;
  int32_t right = period * (75000 >> rs);
  if (Norm(left) < 2 * scaling) {
    const int n = Norm(left);
    left = Shift(left, n);
    right = right >> (2 * scaling - n);
  } else {
    left = Shift(left, 2 * scaling);
  }
  return left > right;
}

inline int16_t BestCorrelation(int32_t e1, int32_t e2, int32_t cross) {
  int s1 = std::max(0, 16 - Norm(e1));
  const int s2 = std::max(0, 16 - Norm(e2));
  if ((s1 + s2) % 2 == 1) s1 += 1;
  const int32_t root = SqrtFloor(Wrap16(e1 >> s1) * Wrap16(e2 >> s2));
  const int t = 14 - (s1 + s2) / 2;
  cross = std::max(0, Shift(cross, t));
  const int32_t quotient = root == 0 ? 0x7FFFFFFF : cross / root;
  return std::min<int16_t>(Wrap16(quotient), 16384);
}

struct Result {
  int code;
  std::vector<int16_t> output;
  bool operator==(const Result&) const = default;
};

inline Result Compress(int rate_hz, int channels, const std::vector<int16_t>& in) {
  const int n = static_cast<int>(in.size());
  const int m = rate_hz / 8000;
  if (channels == 0 || n / channels < 239 * m) return {-1, in};
  const int frames = n / channels;
  std::vector<int16_t> x(frames);
  for (int i = 0; i < frames; ++i) x[i] = in[i * channels];

  int32_t max_input = 0;
  for (const int16_t v : x) max_input = std::max<int32_t>(max_input, std::min(std::abs(int32_t{v}), 32767));
  const int p = PitchPeriod(x, rate_hz, m, max_input);
  const int scaling = std::max(0, 31 - Norm(max_input * max_input) - Norm(p));
  const int w = 120 * m;
  const int32_t e1 = ScaledDot(&x[w - p], &x[w - p], p, scaling);
  const int32_t e2 = ScaledDot(&x[w], &x[w], p, scaling);
  const int32_t cross = ScaledDot(&x[w - p], &x[w], p, scaling);
  const bool active = IsActiveSpeech(e1, e2, p, scaling);
  const int16_t best = active ? BestCorrelation(e1, e2, cross) : 0;
  if (active && best <= 14746) return {1, in};

  // Frames before the fade, the fade of the period before the 15 ms point into the one after it, then the rest.
  std::vector<int16_t> out(in.begin(), in.begin() + channels * (w - p));
  const int step = 16384 / (p + 1);
  int alpha = 16384;
  for (int f = 0; f < p; ++f) {
    alpha -= step;
    for (int c = 0; c < channels; ++c) {
      const int32_t before = in[(w - p + f) * channels + c];
      const int32_t after = in[(w + f) * channels + c];
      out.push_back(Wrap16((alpha * before + (16384 - alpha) * after + 8192) >> 14));
    }
  }
  out.insert(out.end(), in.begin() + channels * (w + p), in.end());
  return {out.size() == in.size() ? 1 : 0, out};
}

}  // namespace test::reference
