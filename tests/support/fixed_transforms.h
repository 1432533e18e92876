#pragma once

#include <cstdint>
#include <vector>

/// Slow models of the fixed-point transforms and of the two-band filter bank, written from their description.
namespace test::reference {

/// Interleaved complex 16-bit values, 2^order of them.
using ComplexPcm = std::vector<int16_t>;

void BitReverse(ComplexPcm& data, int order);
/// The transform of bit-reversed data, divided by its length. Mode 0 truncates, mode 1 rounds.
void Fft(ComplexPcm& data, int order, int mode);
/// The peaks of a stage's data above which the inverse halves it, once and twice.
inline constexpr int kInverseScaleSteps[] = {13573, 27146};
/// Returns the right shifts taken.
int InverseFft(ComplexPcm& data, int order, int mode);

/// n real samples to n + 2 values; and back, returning the shifts.
std::vector<int16_t> RealFftForward(const std::vector<int16_t>& samples, int order);
int RealFftInverse(const std::vector<int16_t>& spectrum, int order, std::vector<int16_t>& samples);

/// Splits a whole signal into a low and a (mirrored) high band at half the rate, and joins two bands again, from rest.
struct Bands {
  std::vector<int16_t> low, high;
};
Bands QmfAnalysis(const std::vector<int16_t>& signal);
std::vector<int16_t> QmfSynthesis(const std::vector<int16_t>& low, const std::vector<int16_t>& high);

}  // namespace test::reference
