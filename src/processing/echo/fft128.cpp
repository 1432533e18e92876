#include "processing/echo/fft128.h"

#include <xmmintrin.h>

#include "signal/real_dft.h"

namespace vozerididozirar::echo_canceller {
namespace {

/// The general real transform, pinned to one length so that all threads can share its tables.
class FixedDft {
 public:
  static FixedDft& Shared() {
    static FixedDft dft;
    return dft;
  }

  /// Once built, the tables are only read. The work area is written by every call, so each gets a copy.
  void Run(int direction, TimeBuffer& a) {
    auto work_area = work_area_;
    SplitRadix_RealDft(kFftLength, direction, a.data(), work_area.data(), tables_.data());
  }

 private:
  FixedDft() {
    TimeBuffer silence{};
    SplitRadix_RealDft(kFftLength, 1, silence.data(), work_area_.data(), tables_.data());
  }

  std::array<int, 2 + 8> work_area_{};  // 8 is the square root of half the length.
  std::array<float, kFftLength / 2> tables_{};
};

}  // namespace

void EchoCanceller_InitFft128() { FixedDft::Shared(); }
void EchoCanceller_ForwardFft128(TimeBuffer& a) { FixedDft::Shared().Run(1, a); }
void EchoCanceller_InverseFft128(TimeBuffer& a) { FixedDft::Shared().Run(-1, a); }

Spectrum Transform(TimeBuffer samples) {
  EchoCanceller_ForwardFft128(samples);
  Spectrum spectrum;
  for (int bin = 0; bin < kLastBin; bin += 4) {
    const __m128 low = _mm_loadu_ps(&samples[2 * bin]);
    const __m128 high = _mm_loadu_ps(&samples[2 * bin + 4]);
    _mm_storeu_ps(&spectrum.re[bin], _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(&spectrum.im[bin], _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // The last bin travels in the place of the first one's imaginary part.
  spectrum.re[kLastBin] = samples[1];
  spectrum.im[0] = 0;
  return spectrum;
}

Spectrum TransformWindowed(TimeBuffer samples) {
  for (int k = 0; k < kFftLength; ++k) samples[k] *= kSquareRootWindow[k];
  return Transform(samples);
}

TimeBuffer InverseTransform(const Spectrum& spectrum) {
  TimeBuffer samples;
  for (int bin = 0; bin < kLastBin; bin += 4) {
    const __m128 re = _mm_loadu_ps(&spectrum.re[bin]);
    const __m128 im = _mm_loadu_ps(&spectrum.im[bin]);
    _mm_storeu_ps(&samples[2 * bin], _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(&samples[2 * bin + 4], _mm_unpackhi_ps(re, im));
  }
  samples[1] = spectrum.re[kLastBin];
  EchoCanceller_InverseFft128(samples);
  for (float& sample : samples) sample *= 2.0F / kFftLength;
  return samples;
}

}  // namespace vozerididozirar::echo_canceller
