#pragma once

#include <array>
#include <cstdint>

namespace vozerididozirar {

/// What a real transform keeps between calls. Every user owns its own, so that instances at different rates, or on
/// different threads, leave each other alone.
///
/// The spectrum of n values is packed: the real parts of bins 0 and n / 2, then both parts of bins 1 to n / 2 - 1. The
/// imaginary parts are sums over sines, so they have the opposite sign of the textbook transform's.
struct PreFftTables {
  static constexpr int kMaxSize = 512;

  std::array<int, 2 + 16> work_area{};
  std::array<float, kMaxSize / 2> twiddles{};
};

// The echo filter's transforms, for n = 128 or 256; else they return -1 and write nothing. `out` may be `in`.

int PreFilterFft_Setup(PreFftTables* tables, int n);
/// Scaled by 1 / n.
int PreFilterFft_Forward(PreFftTables* tables, const float* in, float* out, int n);
/// Undoes PreFilterFft_Forward.
int PreFilterFft_Inverse(PreFftTables* tables, const float* in, float* out, int n);

// The noise stage's transforms, for n = 128, 256 or 512; else they return -1 and write nothing. `out` may be `in`.

int PreNsFft_Setup(PreFftTables* tables, int n);
/// Scaled by 2 / n, so that a bin holds the amplitude of its sine.
int PreNsFft_Forward(PreFftTables* tables, const float* in, float* out, int n);
/// Undoes PreNsFft_Forward.
int PreNsFft_Inverse(PreFftTables* tables, const float* in, float* out, int n);

// The echo core's fixed-point transforms, in place on 2^order pairs of a real and an imaginary part. Mode 0 truncates
// and mode 1 rounds. Both transforms take their input in bit-reversed order and return -1 above order 10.

void PreFft_ComplexBitReverse(int16_t* data, int order);
/// Gives the transform divided by 2^order and returns 0.
int PreFft_ComplexFft(int16_t* data, int order, int mode);
/// Shifts right as often as it must to stay in range, and returns how often.
int PreFft_ComplexIfft(int16_t* data, int order, int mode);

}  // namespace vozerididozirar
