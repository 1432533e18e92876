/*
 * Moves windows of 128 samples to a 65-bin fixed-point spectrum and back.
 * PreEcho_PartitionSpectrum picks a left shift that uses the full 16 bits, transforms with it and
 * hands the shift back, as the magnitudes mean nothing without it. The inverse takes the same kind
 * of shift, removes it and joins successive windows through the caller's `overlap` buffer.
 */
#include "preproc/partition_spectrum.h"

#include <algorithm>
#include <cmath>

#include "preproc/transforms.h"
#include "signal/fixed_point.h"
#include "signal/siglib_fft.h"

namespace vozerididozirar {
namespace {

constexpr int kFftOrder = 7;
constexpr int kWindowShift = 14;

constexpr std::array<int16_t, kPreEchoBins> kSqrtHanningQ14 = {
    0,     399,   798,   1196,  1594,  1990,  2386,  2780,  3172,  3562,  3951,  4337,  4720,
    5101,  5478,  5853,  6224,  6591,  6954,  7313,  7668,  8019,  8364,  8705,  9040,  9370,
    9695,  10013, 10326, 10633, 10933, 11227, 11514, 11795, 12068, 12335, 12594, 12845, 13089,
    13325, 13553, 13773, 13985, 14189, 14384, 14571, 14749, 14918, 15079, 15231, 15373, 15506,
    15631, 15746, 15851, 15947, 16034, 16111, 16179, 16237, 16286, 16325, 16354, 16373, 16384};

// The table covers the rising half with its peak, and the rest mirrors it: sample 127 uses entry
// 1.
constexpr auto kWindowQ14 = [] {
  std::array<int16_t, kPreEchoWindow> window{};
  for (int i = 0; i < kPreEchoWindow; ++i) window[i] = kSqrtHanningQ14[std::min(i, kPreEchoWindow - i)];
  return window;
}();

/// The left shift that brings the largest sample into 16384..32767; 0 for silence.
int Headroom(const int16_t* samples) {
  // A peak of 1000 gives 5, since 1000 << 5 is 32000. Negating -32768 does not fit in 16 bits,
  // hence the saturation.
  int16_t lowest = 0;
  int16_t highest = 0;
  for (int i = 0; i < kPreEchoWindow; ++i) {
    lowest = std::min(lowest, samples[i]);
    highest = std::max(highest, samples[i]);
  }
  return Norm16(std::max(highest, Saturate16(-lowest)));
}

}  // namespace

void PreEcho_WindowAndFft(const int16_t* samples, int shift, PreEchoSpectrum* spectrum) {
  alignas(16) std::array<int16_t, 2 * kPreEchoWindow> data{};
  for (int i = 0; i < kPreEchoWindow; ++i) {
    // The shifted sample wraps if it exceeds 16 bits, so `shift` must not be greater than the
    // headroom of the window.
    data[2 * i] = Wrap16((Wrap16(samples[i] << shift) * kWindowQ14[i]) >> kWindowShift);
  }
  PreFft_ComplexBitReverse(data.data(), kFftOrder);
  PreFft_ComplexFft(data.data(), kFftOrder, kSigLibFftAccurate);
  // The sign flip turns the transform's negative sine sum into the positive one that PreEchoBin
  // holds.
  for (int k = 0; k < kPreEchoBins; ++k) (*spectrum)[k] = {data[2 * k], Wrap16(-data[2 * k + 1])};
  spectrum->front().imaginary = 0;
  spectrum->back().imaginary = 0;
}

void PreEcho_InverseFftAndWindow(const PreEchoSpectrum& spectrum, int shift, int16_t* overlap, int16_t* out) {
  alignas(16) std::array<int16_t, 2 * kPreEchoWindow> data{};
  for (int k = 0; k < kPreEchoWindow; ++k) {
    const bool mirrored = k > kPreEchoHop;
    // A real signal's upper half is the conjugate of its lower half, so k = 100 reads bin 28 with
    // the opposite sign.
    const auto [real, imaginary] = spectrum[mirrored ? kPreEchoWindow - k : k];
    data[2 * k] = real;
    data[2 * k + 1] = Wrap16(mirrored ? imaginary : -imaginary);
  }
  PreFft_ComplexBitReverse(data.data(), kFftOrder);
  const int scaled_down = PreFft_ComplexIfft(data.data(), kFftOrder, kSigLibFftAccurate);

  const auto windowed = [&](int i) {
    // The inverse transform reports how far it scaled down; undoing that can outgrow 32 bits,
    // hence the wider type.
    return Wrap32((int64_t{data[2 * i] * kWindowQ14[i]} << scaled_down) >> (kWindowShift + shift));
  };
  for (int i = 0; i < kPreEchoHop; ++i) {
    // The old overlap is used up before the next line replaces it. Before the first window it
    // should be zero, or its contents end up in the output.
    out[i] = Saturate16(overlap[i] + windowed(i));
    overlap[i] = Saturate16(windowed(kPreEchoHop + i));
  }
}

int PreEcho_PartitionSpectrum(const int16_t* samples, uint16_t* magnitudes) {
  const int shift = Headroom(samples);
  PreEchoSpectrum spectrum;
  PreEcho_WindowAndFft(samples, shift, &spectrum);
  for (int k = 0; k < kPreEchoBins; ++k) {
    // In double precision the sum is exact, and so is the whole part of its root.
    const double real = spectrum[k].real;
    const double imaginary = spectrum[k].imaginary;
    // Two parts of 32768 give 46340, which fits only because the type is unsigned.
    magnitudes[k] = static_cast<uint16_t>(std::sqrt(real * real + imaginary * imaginary));
  }
  return shift;
}

}  // namespace vozerididozirar
