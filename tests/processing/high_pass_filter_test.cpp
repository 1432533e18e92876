#include <utility>

#include "module_fixture.h"

namespace vozerididozirar {
namespace {

using namespace test;

/// The same section in double precision.
Pcm ExactBiquad(Pcm signal, double b0, double minus_a1, double minus_a2) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int16_t& sample : signal) {
    const double y = (b0 * (sample - 2 * x1 + x2) + minus_a1 * y1 + minus_a2 * y2) / 4096;
    x2 = std::exchange(x1, sample);
    y2 = std::exchange(y1, y);
    sample = ToSample(y);
  }
  return signal;
}

TEST(HighPassFilter, StaysWithinOneStepOfAnExactBiquadEvenWhenClipped) {
  const struct {
    int rate_hz;
    double b0, minus_a1, minus_a2;
  } kFilters[] = {{8000, 3798, 7807, -3733}, {16000, 4012, 8002, -3913}};
  for (const auto& [rate_hz, b0, minus_a1, minus_a2] : kFilters) {
    for (const Pcm& input : {WhiteNoise(rate_hz), Sine(50, rate_hz), Square(100, rate_hz), Pcm(rate_hz, 32767)}) {
      const Module module = NewModule();
      module->GetHighPassFilter()->SetEnabled(true);
      const Pcm output = Process(*module, input, rate_hz);
      const Pcm exact = ExactBiquad(input, b0, minus_a1, minus_a2);
      for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(output[i], exact[i], 1) << rate_hz << " Hz, sample " << i;
    }
  }
}

}  // namespace
}  // namespace vozerididozirar
