/*
 * Precomputes a gain correction, a circle of phases and an equaliser curve, so that using them
 * costs little more than an array read. The curve is a compile-time constant. The other two are
 * filled during static initialisation, so another file's static initialiser must not rely on them.
 */
#include "preproc/suppression_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vozerididozirar::preproc {
namespace {

constexpr float kCorrectionStepsPerUnit = 100;

// Computed when the library loads, so that no audio thread ever waits for it.
const auto kCorrections = [] {
  std::array<float, 513> table{};
  // E1 is infinite at 0, so entry 0 stays 0 and is never read. Entry 100 stands for v = 1, where
  // E1 is about 0.219 and the correction about 1.116.
  for (size_t i = 1; i + 1 < table.size(); ++i) {
    const double e1 = -std::expint(-static_cast<double>(i) / kCorrectionStepsPerUnit);
    table[i] = static_cast<float>(std::exp(0.5 * e1));
  }
  table.back() = 1;
  return table;
}();

constexpr std::array<float, 64> kTrebleCut = {
    0.9376f, 0.8830f, 0.8351f, 0.7929f, 0.7556f, 0.7224f, 0.6929f, 0.6665f, 0.6429f, 0.6217f, 0.6026f, 0.5854f, 0.5698f,
    0.5557f, 0.5429f, 0.5312f, 0.5206f, 0.5109f, 0.5021f, 0.4940f, 0.4866f, 0.4798f, 0.4735f, 0.4678f, 0.4626f, 0.4577f,
    0.4533f, 0.4492f, 0.4454f, 0.4419f, 0.4387f, 0.4357f, 0.4330f, 0.4304f, 0.4281f, 0.4259f, 0.4239f, 0.4221f, 0.4203f,
    0.4187f, 0.4173f, 0.4159f, 0.4146f, 0.4134f, 0.4124f, 0.4113f, 0.4104f, 0.4095f, 0.4087f, 0.4080f, 0.4073f, 0.4066f,
    0.4060f, 0.4055f, 0.4049f, 0.4045f, 0.4040f, 0.4036f, 0.4032f, 0.4028f, 0.4025f, 0.4022f, 0.4019f, 0.4016f};

}  // namespace

float LogSpectralCorrection(float v) {
  // Keeps the index between 1 and 512. The order of the arguments matters: a NaN fails the
  // comparison inside max and becomes 0.01.
  const float limited = std::min(5.12f, std::max(0.01f, v));
  return kCorrections[std::lround(kCorrectionStepsPerUnit * limited)];
}

const std::array<std::complex<float>, 128> kComfortNoisePhases = [] {
  std::array<std::complex<float>, 128> table;
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(i) / (table.size() - 1));
  }
  return table;
}();

constexpr std::array<float, 129> kEqualiserCurve = [] {
  std::array<float, 129> curve;
  curve.fill(1);
  // Fills entries 65 to 128. Bins are 62.5 Hz apart, so bin 64, at 4 kHz, keeps its gain of 1.
  std::copy_backward(kTrebleCut.begin(), kTrebleCut.end(), curve.end());
  return curve;
}();

}  // namespace vozerididozirar::preproc
