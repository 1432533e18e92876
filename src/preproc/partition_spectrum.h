#pragma once

#include <array>
#include <cstdint>

namespace vozerididozirar {

// The fixed-point analysis that feeds the delay estimator: windows of 128 samples that overlap by half.
inline constexpr int kPreEchoHop = 64;
inline constexpr int kPreEchoWindow = 2 * kPreEchoHop;
inline constexpr int kPreEchoBins = kPreEchoHop + 1;

/// As in the real transforms, the imaginary part is a sum over sines.
struct PreEchoBin {
  int16_t real;
  int16_t imaginary;
};
using PreEchoSpectrum = std::array<PreEchoBin, kPreEchoBins>;

/// Transforms one window of samples, shifted left by `shift`. The spectrum is scaled by 1 / 128.
void PreEcho_WindowAndFft(const int16_t* samples, int shift, PreEchoSpectrum* spectrum);

/// Undoes PreEcho_WindowAndFft by overlap-add: writes one hop to `out` and carries the next in `overlap`.
void PreEcho_InverseFftAndWindow(const PreEchoSpectrum& spectrum, int shift, int16_t* overlap, int16_t* out);

/// Writes the 65 magnitudes of one window, scaled up as far as the samples allow, and returns that left shift.
int PreEcho_PartitionSpectrum(const int16_t* samples, uint16_t* magnitudes);

}  // namespace vozerididozirar
