/*
 * Puts size checks and fixed scales in front of two transform libraries. A real transform writes
 * its scaled input to the output and works on it there, with tables that setup has filled in
 * advance. The two real pairs differ in their sizes and in how they split the factor 2 / n between
 * forward and inverse, so a spectrum has to go back through its own pair.
 */
#include "preproc/transforms.h"

#include "signal/real_dft.h"
#include "signal/siglib_fft.h"

namespace vozerididozirar {
namespace {

constexpr int kForward = 1;
constexpr int kInverse = -1;

bool IsFilterSize(int n) { return n == 128 || n == 256; }
bool IsNsSize(int n) { return IsFilterSize(n) || n == 512; }

int ScaleAndTransform(PreFftTables* tables, const float* in, float* out, int n, float scale, int direction) {
  for (int i = 0; i < n; ++i) out[i] = scale * in[i];
  SplitRadix_RealDft(n, direction, out, tables->work_area.data(), tables->twiddles.data());
  return 0;
}

/// The first transform builds the tables; better here than in the middle of the audio.
int BuildTables(PreFftTables* tables, int n) {
  *tables = {};
  std::array<float, PreFftTables::kMaxSize> silence{};
  return ScaleAndTransform(tables, silence.data(), silence.data(), n, 1, kForward);
}

}  // namespace

// A refused size leaves the tables as they were.
int PreFilterFft_Setup(PreFftTables* tables, int n) { return IsFilterSize(n) ? BuildTables(tables, n) : -1; }

int PreFilterFft_Forward(PreFftTables* tables, const float* in, float* out, int n) {
  return IsFilterSize(n) ? ScaleAndTransform(tables, in, out, n, 1 / static_cast<float>(n), kForward) : -1;
}

int PreFilterFft_Inverse(PreFftTables* tables, const float* in, float* out, int n) {
  // For n = 256 the pair multiplies by 1 / 256 and then by 2, together 2 / n; the noise pair puts
  // all of that into its forward half.
  return IsFilterSize(n) ? ScaleAndTransform(tables, in, out, n, 2, kInverse) : -1;
}

int PreNsFft_Setup(PreFftTables* tables, int n) { return IsNsSize(n) ? BuildTables(tables, n) : -1; }

int PreNsFft_Forward(PreFftTables* tables, const float* in, float* out, int n) {
  return IsNsSize(n) ? ScaleAndTransform(tables, in, out, n, 2 / static_cast<float>(n), kForward) : -1;
}

int PreNsFft_Inverse(PreFftTables* tables, const float* in, float* out, int n) {
  return IsNsSize(n) ? ScaleAndTransform(tables, in, out, n, 1, kInverse) : -1;
}

// Neither transform below calls this, so the caller runs it first, on the same data and with the
// same order.
void PreFft_ComplexBitReverse(int16_t* data, int order) { SigLib_BitReversePermute(data, order); }

int PreFft_ComplexFft(int16_t* data, int order, int mode) { return SigLib_FftInPlace(data, order, mode); }

int PreFft_ComplexIfft(int16_t* data, int order, int mode) { return SigLib_InverseFftInPlace(data, order, mode); }

}  // namespace vozerididozirar
