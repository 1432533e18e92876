/*
 * Carries a granule from frequency lines to sub-band samples in three steps that must run in
 * order: short blocks are interleaved by window, neighbouring long sub-bands are rotated against
 * each other, and an inverse MDCT with overlap makes 18 samples per sub-band. The steps work in
 * place on one spectrum and pass on how much of it is used, so that the transform can skip empty
 * sub-bands. The overlap buffer is what one granule leaves for the next.
 */
#include "codec/mp3/hybrid.h"

#include <algorithm>

#include "codec/mp3/arithmetic.h"

namespace varadid::mp3 {
namespace {

constexpr int kShortLines = kSubbandLines / kWindows;
constexpr int kWidestShortBand = 66;  // The top one at 48000 Hz.

template <int kSize>
using Words = std::array<int32_t, kSize>;
using Block = Words<2 * kSubbandLines>;

struct Rotation {
  int32_t cos_q31;
  int32_t sin_q31;
};

/// (a, b) becomes (a cos - b sin, b cos + a sin).
void Rotate(int32_t& a, int32_t& b, Rotation rotation) {
  const int32_t old_a = a;
  a = Sub(MulQ31(a, rotation.cos_q31), MulQ31(b, rotation.sin_q31));
  b = Add(MulQ31(b, rotation.cos_q31), MulQ31(old_a, rotation.sin_q31));
}

// The constants are tangents: -0.6 gives a cosine of 1 / sqrt(1.36), about 0.857, and a sine of
// about -0.514.
constexpr auto kAliasRotations = MakeTable<8>([](int i) {
  constexpr double kTangents[] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  const double cosine = 1 / math::Sqrt(1 + kTangents[i] * kTangents[i]);
  return Rotation{ToFixed(cosine, 31), ToFixed(cosine * kTangents[i], 31)};
});

// 1.0 would be 2^31 in Q31, which does not fit an int32_t; this is 1 - 2^-23.
constexpr int32_t kWindowOneQ31 = 0x7FFFFF00;

constexpr int32_t SineWindowQ31(int i, int length) { return ToFixed(math::SinTurns((i + 0.5) / (2 * length)), 31); }

/// Rises like a long window and falls like a short one.
constexpr int32_t StartWindowQ31(int i) {
  // Samples 24 to 29 take the falling half of the 12-sample window, as i - 18 runs from 6 to 11
  // there. The last six are zero.
  if (i < 18) return SineWindowQ31(i, 36);
  if (i < 24) return kWindowOneQ31;
  return i < 30 ? SineWindowQ31(i - 18, 12) : 0;
}

constexpr Block kNormalWindow = MakeTable<36>([](int i) { return SineWindowQ31(i, 36); });
constexpr Block kStartWindow = MakeTable<36>(StartWindowQ31);
constexpr Block kStopWindow = MakeTable<36>([](int i) { return StartWindowQ31(35 - i); });
constexpr Words<12> kShortWindow = MakeTable<12>([](int i) { return SineWindowQ31(i, 12); });

/// out[j] = sum of in[k] cos(pi j (2k + 1) / 2N) for an odd N. Even outputs need only the sums of mirrored inputs, odd
/// ones only their differences.
template <int kSize>
Words<kSize> OddDct(const Words<kSize>& in) {
  constexpr int kHalf = kSize / 2;
  static constexpr auto kCosQ31 = MakeTable<kSize>([](int j) {
    return MakeTable<kHalf>([j](int k) { return ToFixed(math::CosTurns(j * (2 * k + 1) / (4.0 * kSize)), 31); });
  });
  Words<kHalf> folded[2];
  for (int k = 0; k < kHalf; ++k) {
    folded[0][k] = Add(in[k], in[kSize - 1 - k]);
    folded[1][k] = Sub(in[k], in[kSize - 1 - k]);
  }
  Words<kSize> out;
  for (int j = 0; j < kSize; ++j) {
    // The middle input has no mirror image. Its factor is cos(pi j / 2): 0 for odd j, 1 for
    // multiples of 4, -1 for the other even ones.
    out[j] = j % 2 ? 0 : j % 4 ? Sub(0, in[kHalf]) : in[kHalf];
    for (int k = 0; k < kHalf; ++k) out[j] = Add(out[j], MulQ31(folded[j % 2][k], kCosQ31[j][k]));
  }
  return out;
}

/// out[m] = sum of in[k * stride] cos(pi (2m + 1)(2k + 1) / 4N): mirrored inputs are rotated against each other, which
/// leaves two transforms of half the size.
template <int kSize>
Words<kSize> DctIV(const int32_t* in, int stride) {
  constexpr int kHalf = kSize / 2;
  static constexpr auto kRotations = MakeTable<kHalf>([](int k) {
    const double turns = -(2 * k + 1) / (8.0 * kSize);
    return Rotation{ToFixed(math::CosTurns(turns), 31), ToFixed(math::SinTurns(turns), 31)};
  });
  Words<kHalf> cosine_part, sine_part;
  for (int k = 0; k < kHalf; ++k) {
    cosine_part[k] = in[k * stride];
    sine_part[k] = in[(kSize - 1 - k) * stride];
    Rotate(cosine_part[k], sine_part[k], kRotations[k]);
    // With alternating signs, the same cosine transform yields the sine sums in reverse order,
    // hence the index kHalf - j below.
    if (k % 2) sine_part[k] = Sub(0, sine_part[k]);
  }
  cosine_part = OddDct<kHalf>(cosine_part);
  sine_part = OddDct<kHalf>(sine_part);

  Words<kSize> out;
  out.front() = cosine_part[0];
  for (int j = 1; j < kHalf; ++j) {
    out[2 * j - 1] = Sub(cosine_part[j], sine_part[kHalf - j]);
    out[2 * j] = Add(cosine_part[j], sine_part[kHalf - j]);
  }
  out.back() = Sub(0, sine_part[0]);
  return out;
}

/// Adds the windowed inverse transform of N lines, 2N samples, to `out`. They are the DCT-IV, shifted and mirrored.
template <int kSize>
void AddInverseMdct(const int32_t* lines, int stride, const Words<2 * kSize>& window, int32_t* out) {
  constexpr int kHalf = kSize / 2;
  const Words<kSize> dct = DctIV<kSize>(lines, stride);
  const auto add = [&](int n, int32_t value) { out[n] = Add(out[n], MulQ31(value, window[n])); };
  // N values are enough for 2N samples because the first half is antisymmetric and the second
  // symmetric. For 18 lines, value 9 goes to sample 0 and, negated, to 17; value 0 goes, negated,
  // to 26 and 27.
  for (int m = 0; m < kHalf; ++m) {
    add(m, dct[kHalf + m]);
    add(kSize - 1 - m, Sub(0, dct[kHalf + m]));
    add(kSize + kHalf - 1 - m, Sub(0, dct[m]));
    add(kSize + kHalf + m, Sub(0, dct[m]));
  }
}

void Mp3Dec_Mdct18(const int32_t* lines, const Block& window, Block& block) {
  AddInverseMdct<kSubbandLines>(lines, 1, window, block.data());
}

void Mp3Dec_Mdct6(const int32_t* lines, Block& block) {
  // Relies on Mp3Dec_Reorder having put a window's lines three apart. The windows cover samples 6
  // to 17, 12 to 23 and 18 to 29, so neighbours add up where they overlap.
  for (int window = 0; window < kWindows; ++window) {
    AddInverseMdct<kShortLines>(lines + window, kWindows, kShortWindow, &block[kShortLines * (window + 1)]);
  }
}

void AddSubband(const int32_t* lines, BlockType type, Block& block) {
  switch (type) {
    case kNormalBlock:
      return Mp3Dec_Mdct18(lines, kNormalWindow, block);
    case kStartBlock:
      return Mp3Dec_Mdct18(lines, kStartWindow, block);
    case kShortBlock:
      return Mp3Dec_Mdct6(lines, block);
    case kStopBlock:
      return Mp3Dec_Mdct18(lines, kStopWindow, block);
  }
}

}  // namespace

int Mp3Dec_Reorder(Spectrum& lines, const GranuleInfo& granule, int used_lines, const Header& header) {
  // For a block that is not short, the loop starts at its end and the count comes back unchanged.
  for (int band = granule.first_short_band(); band < kShortBands; ++band) {
    const auto [begin, first_window_end] = ShortBandLines(header.bands(), band, 0);
    const int width = first_window_end - begin;
    Words<kWindows * kWidestShortBand> scratch;
    std::copy_n(&lines[begin], kWindows * width, scratch.begin());
    for (int window = 0; window < kWindows; ++window) {
      for (int k = 0; k < width; ++k) lines[begin + kWindows * k + window] = scratch[window * width + k];
    }
    // Interleaving spreads used lines over the whole band, so the count grows to its end: 20 used
    // lines and a band from 12 to 24 give 24. Higher bands hold nothing used.
    if (const int end = begin + kWindows * width; end > used_lines) return end;
  }
  return used_lines;
}

int Mp3Dec_Antialias(Spectrum& lines, const GranuleInfo& granule, int used_lines, const Header& header) {
  const int used_subbands = used_lines / kSubbandLines;
  // The 2 stand for the partial sub-band and the one above it, which receives aliases. 40 used
  // lines fill 2 sub-bands, so 4 take part, with borders at 18, 36 and 54. A mixed block stops
  // short of the border to its short sub-bands.
  const int long_subbands = granule.block_type != kShortBlock ? std::min(used_subbands + 2, kSubbands)
                            : granule.mixed                   ? header.mixed_long_lines() / kSubbandLines
                                                              : 0;
  for (int border = kSubbandLines; border < long_subbands * kSubbandLines; border += kSubbandLines) {
    for (size_t i = 0; i < kAliasRotations.size(); ++i) {
      Rotate(lines[border - 1 - i], lines[border + i], kAliasRotations[i]);
    }
  }
  return used_subbands;
}

void Mp3Dec_Imdct(Spectrum& lines, Spectrum& overlap, BlockType block_type, int mixed_long_subbands,
                  int used_subbands) {
  // Beyond the whole sub-bands lie a partial one, and the one into which its aliases were folded.
  const int sounding_subbands = used_subbands + 2;
  for (int subband = 0; subband < kSubbands; ++subband) {
    int32_t* const samples = &lines[subband * kSubbandLines];
    int32_t* const tail = &overlap[subband * kSubbandLines];
    Block block{};
    // The transform adds to the previous tail in the first half; the zeroed second half becomes
    // the next tail. A sub-band that is skipped thus still plays its old tail and leaves an empty
    // one.
    std::copy_n(tail, kSubbandLines, block.begin());
    if (subband < sounding_subbands) {
      AddSubband(samples, subband < mixed_long_subbands ? kNormalBlock : block_type, block);
    }
    std::copy_n(block.begin(), kSubbandLines, samples);
    std::copy_n(block.begin() + kSubbandLines, kSubbandLines, tail);

    // The polyphase filter bank mirrors the spectrum of every odd sub-band.
    for (int i = 1; subband % 2 && i < kSubbandLines; i += 2) samples[i] = Sub(0, samples[i]);
  }
}

}  // namespace varadid::mp3
