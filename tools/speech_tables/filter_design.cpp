#include "filter_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "codec/speech/tables/resampler_tables.h"
#include "numerics.h"

namespace speech_tables {
namespace {

using namespace varadid::speech;
using std::numbers::pi;

constexpr double kQ14 = 1 << 14;

/// |1 + c1/z + c2/z^2| at an angular frequency.
double Magnitude(double c1, double c2, double frequency) {
  return std::abs(1.0 + std::polar(1.0, -frequency) * c1 + std::polar(1.0, -2 * frequency) * c2);
}

struct GridPoint {
  double frequency;  ///< In radians per input sample.
  double target;
  double weight;
};

/// The edges are relative to the output's Nyquist frequency. A polyphase filter also has to remove the input's
/// images, so its stop band goes on to `end`.
std::vector<GridPoint> LowpassGrid(RateRatio ratio, double pass_edge, double stop_edge, double stop_weight,
                                   double end) {
  constexpr int kPoints = 80;
  const double nyquist = pi * ratio.out / ratio.in;
  std::vector<GridPoint> grid;
  for (int i = 0; i <= kPoints; ++i) grid.push_back({nyquist * pass_edge * i / kPoints, 1, 1});
  for (int i = 0; i <= 3 * kPoints; ++i) {
    grid.push_back({std::lerp(nyquist * stop_edge, end, i / (3.0 * kPoints)), 0, stop_weight});
  }
  return grid;
}

/// The eighth power makes the largest ripples count, and still leaves a slope to descend.
double RippleCost(const std::vector<GridPoint>& grid, const std::function<double(double)>& response) {
  double cost = 0;
  for (const GridPoint& point : grid) cost += std::pow(point.weight * (response(point.frequency) - point.target), 8);
  return cost;
}

/// A FIR down-sampler with its two poles at a given radius and angle.
class DownFir {
 public:
  DownFir(int phases, const Vector& pole)
      : phases_(phases), a1_(-2 * pole[0] * std::cos(pole[1])), a2_(pole[0] * pole[0]) {}

  void FitTaps(const std::vector<GridPoint>& grid) {
    constexpr double kUnityGainWeight = 1e4;
    LeastSquares problem(phases_ * kDownFirTaps / 2);
    problem.Add(Basis(0), 1, kUnityGainWeight);
    for (const GridPoint& point : grid) problem.Add(Basis(point.frequency), point.target, point.weight * point.weight);
    taps_ = problem.Solve();
  }

  double Response(double frequency) const {
    const Vector basis = Basis(frequency);
    double sum = 0;
    for (size_t i = 0; i < basis.size(); ++i) sum += basis[i] * taps_[i];
    return sum;
  }

  std::string Initializer() const {
    Rows rows;
    for (auto row = taps_.begin(); row != taps_.end(); row += kDownFirTaps / 2) {
      rows.push_back(ToFixedPoint({row, row + kDownFirTaps / 2}, kQ14));
    }
    return '{' + Braces(ToFixedPoint({-a1_, -a2_}, kQ14)) + ", " + Braces(rows) + '}';
  }

 private:
  /// What each stored tap and its mirror image add to the response.
  Vector Basis(double frequency) const {
    const double poles = 1 / Magnitude(a1_, a2_, frequency);
    Vector basis;
    for (int phase = 0; phase < phases_; ++phase) {
      for (int tap = 0; tap < kDownFirTaps / 2; ++tap) {
        const double distance = kDownFirTaps / 2 - 1 - tap + (phase + 0.5) / phases_;
        basis.push_back(2 * std::cos(frequency * distance) * poles / phases_);
      }
    }
    return basis;
  }

  int phases_;
  double a1_;
  double a2_;
  Vector taps_;
};

std::string DesignDownFir(RateRatio ratio) {
  constexpr double kMaxRadius = 0.93;  // Keeps the poles' gain within the filter's headroom.
  const auto grid = LowpassGrid(ratio, 0.82, 1.15, 6, pi * ratio.out);
  const auto design = [&](const Vector& pole) {
    DownFir filter(ratio.out, pole);
    filter.FitTaps(grid);
    return filter;
  };
  const auto cost = [&](const Vector& pole) {
    const DownFir filter = design(pole);
    return pole[0] > kMaxRadius ? HUGE_VAL : RippleCost(grid, [&](double f) { return filter.Response(f); });
  };
  return design(Minimize(cost, {0.85, 0.85 * pi * ratio.out / ratio.in}, 600)).Initializer();
}

/// `p` holds the zero's angle and the pole's radius and angle of both sections.
double Arma4Response(const Vector& p, double frequency) {
  double response = 1;
  for (size_t i = 0; i < p.size(); i += 3) {
    response *= Magnitude(-2 * std::cos(p[i]), 1, frequency) /
                Magnitude(-2 * p[i + 1] * std::cos(p[i + 2]), p[i + 1] * p[i + 1], frequency);
  }
  return response;
}

std::string DesignArma4(RateRatio ratio) {
  const auto grid = LowpassGrid(ratio, 0.78, 1.2, 3, pi);
  const auto cost = [&](const Vector& p) {
    if (std::max(std::abs(p[1]), std::abs(p[4])) > 0.97) return HUGE_VAL;
    const double gain = 1 / Arma4Response(p, 0);
    return RippleCost(grid, [&](double f) { return gain * Arma4Response(p, f); });
  };
  const double nyquist = pi * ratio.out / ratio.in;
  const Vector p =
      Minimize(cost, {std::lerp(nyquist, pi, 0.5), 0.55, 0.45 * nyquist, 1.2 * nyquist, 0.85, 0.8 * nyquist}, 20000);

  Rows sections;
  for (size_t i = 0; i < p.size(); i += 3) {
    sections.push_back(
        ToFixedPoint({-2 * std::cos(p[i]), 2 * p[i + 1] * std::cos(p[i + 2]), -p[i + 1] * p[i + 1]}, kQ14));
  }
  return '{' + Braces(sections) + ", " + std::to_string(ToFixedPoint({1 / Arma4Response(p, 0)}, 1 << 16)[0]) + '}';
}

/// The delay that is most exact for a signal that fills a little more than half the band, the low end first.
Row DesignInterpolationPhase(int phase) {
  constexpr int kPoints = 100;
  const double position = kInterpolationTaps / 2 - 1 + (phase + 0.5) / kInterpolationPhases;
  LeastSquares problem(kInterpolationTaps);
  for (int point = 0; point <= kPoints; ++point) {
    const double frequency = 0.52 * pi * point / kPoints;
    Vector real;
    Vector imaginary;
    for (int tap = 0; tap < kInterpolationTaps; ++tap) {
      real.push_back(std::cos(frequency * (tap - position)));
      imaginary.push_back(std::sin(frequency * (tap - position)));
    }
    const double weight = 1 / (0.03 + frequency * frequency);
    problem.Add(real, 1, weight);
    problem.Add(imaginary, 0, weight);
  }
  Vector taps = problem.Solve();
  taps.resize(kInterpolationTaps / 2);
  return ToFixedPoint(taps, 1 << 15);
}

}  // namespace

std::string DesignResamplerFilters() {
  std::vector<std::string> down_firs;
  for (const RateRatio ratio : kDownFirRatios) down_firs.push_back(DesignDownFir(ratio));
  std::vector<std::string> armas;
  for (const RateRatio ratio : kArma4Ratios) armas.push_back(DesignArma4(ratio));
  Rows interpolation;
  for (int phase = 0; phase < kInterpolationPhases; ++phase) interpolation.push_back(DesignInterpolationPhase(phase));

  return Define("const DownFirFilter kDownFirFilters[]", Braces(down_firs)) +
         Define("const Arma4Filter kArma4Filters[]", Braces(armas)) +
         Define("const int16_t kInterpolationQ15[][kInterpolationTaps / 2]", Braces(interpolation));
}

}  // namespace speech_tables
