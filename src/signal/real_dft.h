#pragma once

namespace vozerididozirar {

// Single-precision transforms of a power-of-two length, in place. The caller owns their tables, which are built on
// first use, grow with the length and serve every shorter one:
//   work_area  at least 2 + sqrt(n / 2) words, of which word 0 is set to 0 before the first call;
//   tables     at least n / 2 floats.
// Every call writes to the work area, so threads cannot share one.

/// Forward (direction >= 0): a[0] = R[0], a[1] = R[n/2], a[2k] = R[k], a[2k+1] = I[k], where R[k] is the sum of
/// a[j] cos(2 pi j k / n) and I[k] that of a[j] sin(2 pi j k / n): the negated imaginary part of the usual DFT.
/// Inverse (direction < 0): takes that layout and gives the samples times n / 2. For n >= 2.
void SplitRadix_RealDft(int n, int direction, float* a, int* work_area, float* tables);

/// The unscaled transform of n / 2 interleaved complex values, with exp(+i...) for direction >= 0, else exp(-i...).
void SplitRadix_ComplexDft(int n, int direction, float* a, int* work_area, float* tables);

}  // namespace vozerididozirar
