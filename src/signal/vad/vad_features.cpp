#include "signal/vad/vad_features.h"

#include <algorithm>

#include "signal/fixed_point.h"
#include "signal/siglib_vector.h"

namespace vozerididozirar {
namespace {

/// Makes up for the 6 dB that a band loses in each stage it passes.
constexpr std::array<int16_t, kVadBands> kBandOffsetsDbQ4 = {368, 368, 272, 176, 176, 176};

/// One branch of the decimator: a first-order all-pass section with a gain of one half.
int16_t DecimatorBranch(int16_t in, int32_t coefficient_q13, int32_t& state) {
  const int16_t out = Wrap16((state >> 1) + ((coefficient_q13 * in) >> 14));
  state = in - ((coefficient_q13 * out) >> 12);
  return out;
}

/// Filters every other sample of `in`, with a gain of one half.
void VadEngine_AllPassSection(const int16_t* in, int out_length, int32_t coefficient_q15, int16_t& state,
                              int16_t* out) {
  int32_t state_q16 = state << 16;
  for (int i = 0; i < out_length; ++i) {
    const int32_t x = in[2 * i];
    out[i] = Wrap16(WrappingAdd32(state_q16, coefficient_q15 * x) >> 16);
    state_q16 = ShiftLeft((x << 14) - coefficient_q15 * out[i], 1);
  }
  state = Wrap16(state_q16 >> 16);
}

struct Halves {
  std::array<int16_t, kVadMaxSamples / 2> high;  ///< Mirrored in frequency.
  std::array<int16_t, kVadMaxSamples / 2> low;
  int length;
};

Halves VadEngine_HalfBandSplit(const int16_t* in, int length, VadFilterBank& filters, int stage) {
  Halves halves;
  halves.length = length / 2;
  VadEngine_AllPassSection(in, halves.length, 20972, filters.upper[stage], halves.high.data());
  VadEngine_AllPassSection(in + 1, halves.length, 5571, filters.lower[stage], halves.low.data());
  for (int i = 0; i < halves.length; ++i) {
    const int16_t upper = halves.high[i];
    const int16_t lower = halves.low[i];
    halves.high[i] = Wrap16(upper - lower);
    halves.low[i] = Wrap16(upper + lower);
  }
  return halves;
}

/// A second-order high-pass in Q14, at about 80 Hz for the lowest band's rate of 500 Hz.
void VadEngine_DcRemoval(int16_t* samples, int length, std::array<int16_t, 4>& state) {
  for (int i = 0; i < length; ++i) {
    const auto [in1, in2, out1, out2] = state;
    const int16_t in = samples[i];
    samples[i] = Wrap16((6631 * (in - 2 * in1 + in2) + 7756 * out1 - 5620 * out2) >> 14);
    state = {in, in1, samples[i], out1};
  }
}

void VadEngine_BandLogEnergy(const int16_t* samples, int length, int band, VadFeatures& features) {
  int exponent = 0;
  const auto energy = static_cast<uint32_t>(SigLib_Energy(samples, length, &exponent));
  features.level_db_q4[band] = kBandOffsetsDbQ4[band];
  if (energy == 0) return;

  // With a mantissa of 15 bits, log2 is 14 plus about the fraction behind its leading one.
  const int excess_bits = 17 - NormU32(energy);
  const int32_t mantissa = Wrap32(ShiftRight(energy, excess_bits));
  exponent += excess_bits;
  const int32_t log2_q10 = (14 << 10) + ((mantissa & 0x3FFF) >> 4);
  constexpr int32_t kDbPerBitQ13 = 24660;
  const int32_t level_db_q4 = ((kDbPerBitQ13 * log2_q10) >> 19) + ((kDbPerBitQ13 * exponent) >> 9);
  features.level_db_q4[band] = Wrap16(kBandOffsetsDbQ4[band] + std::max(level_db_q4, 0));

  if (features.total_energy <= kVadSilentEnergy) {
    const int32_t counted = exponent >= 0 ? kVadSilentEnergy + 1 : mantissa >> -exponent;
    features.total_energy = Wrap16(features.total_energy + counted);
  }
}

}  // namespace

void VadEngine_Decimate2(const int16_t* in, int length, int16_t* out, int32_t* state) {
  for (int i = 0; i < length / 2; ++i) {
    out[i] = Wrap16(DecimatorBranch(in[2 * i], 5243, state[0]) + DecimatorBranch(in[2 * i + 1], 1392, state[1]));
  }
}

VadFeatures VadEngine_BandFeatures(VadFilterBank& filters, const int16_t* frame, int length) {
  VadFeatures features{};
  Halves rest = VadEngine_HalfBandSplit(frame, length, filters, 0);

  // Bands 5 and 4 share 2 to 4 kHz.
  const Halves top = VadEngine_HalfBandSplit(rest.high.data(), rest.length, filters, 1);
  VadEngine_BandLogEnergy(top.high.data(), top.length, 5, features);
  VadEngine_BandLogEnergy(top.low.data(), top.length, 4, features);

  // Bands 3, 2 and 1 are the octaves below 2 kHz.
  for (int band = 3, stage = 2; band > 0; --band, ++stage) {
    rest = VadEngine_HalfBandSplit(rest.low.data(), rest.length, filters, stage);
    VadEngine_BandLogEnergy(rest.high.data(), rest.length, band, features);
  }

  VadEngine_DcRemoval(rest.low.data(), rest.length, filters.high_pass);
  VadEngine_BandLogEnergy(rest.low.data(), rest.length, 0, features);
  return features;
}

}  // namespace vozerididozirar
