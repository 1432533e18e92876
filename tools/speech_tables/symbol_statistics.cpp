#include "symbol_statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "codec/speech/tables/symbol_models.h"
#include "numerics.h"

namespace speech_tables {
namespace {

using namespace varadid::speech;

/// Counts that follow `shape` and add up to a few observations.
Vector Prior(int symbols, const std::function<double(int)>& shape) {
  constexpr double kObservations = 30;
  Vector counts;
  for (int i = 0; i < symbols; ++i) counts.push_back(shape(i));
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  for (double& count : counts) count *= kObservations / total;
  return counts;
}

/// A bell with heavy tails, so that no symbol becomes very expensive.
Vector Bell(int symbols, double centre, double width) {
  return Prior(symbols, [=](int i) { return std::pow(1 + std::pow((i - centre) / width, 2), -2); });
}

/// Spreads each count over its neighbours, so that three talkers do not leave their own pitch and level in the table.
Vector Smooth(const Vector& counts, const std::function<double(int)>& width_at) {
  const int size = static_cast<int>(counts.size());
  Vector smooth(size);
  for (int from = 0; from < size; ++from) {
    const Vector spread = Bell(size, from, width_at(from));
    for (int to = 0; to < size; ++to) smooth[to] += counts[from] * spread[to];
  }
  return smooth;
}

Rows Cdfs(std::span<const Vector> histograms) {
  Rows cdfs;
  for (const Vector& counts : histograms) cdfs.push_back(MakeCdf(counts));
  return cdfs;
}

Rows BitsQ6(std::span<const Vector> histograms) {
  Rows bits;
  for (const Row& cdf : Cdfs(histograms)) bits.push_back(Bits(cdf, 64));
  return bits;
}

class ParameterStatistics {
 public:
  ParameterStatistics() {
    for (size_t i = 0; i < lags_.size(); ++i) {
      const int count = LagCount(kInternalRatesKhz[i]);
      lags_[i] = Bell(count, count / 3.0, count / 3.0);
    }
  }

  void Add(const Observation& seen) {
    const SpeechEncFrame& frame = seen.frame;
    for (int k = 0; k < kSubframes; ++k) {
      ++(k == 0 && !seen.conditional ? gain_levels_[frame.signalType] : gain_steps_)[frame.gainIndices[k]];
    }
    if (!frame.voiced()) return;
    ++lags_[RateIndex(seen.geometry.internalRateKhz)][frame.lagIndex];
    ++(seen.geometry.internalRateKhz == 8 ? narrowband_contours_ : contours_)[frame.contourIndex];
  }

  std::string Definitions() const {
    Rows levels;
    for (const Vector& counts : gain_levels_) levels.push_back(MakeCdf(Smooth(counts, [](int) { return 1.5; })));
    std::string text = Define("const uint16_t kGainLevelCdfs[][kGainLevels + 1]", Braces(levels)) +
                       Define("const uint16_t kGainStepCdf[]", Braces(MakeCdf(gain_steps_)));
    for (size_t i = 0; i < lags_.size(); ++i) {
      const int rate_khz = kInternalRatesKhz[i];
      const Vector lags = Smooth(lags_[i], [=](int index) { return 0.1 * (index + kMinLagMs * rate_khz); });
      text += Define("const uint16_t kLagCdf" + std::to_string(rate_khz) + "[]", Braces(MakeCdf(lags)));
    }
    return text + Define("const uint16_t kNarrowbandContourCdf[]", Braces(MakeCdf(narrowband_contours_))) +
           Define("const uint16_t kContourCdf[]", Braces(MakeCdf(contours_)));
  }

 private:
  std::array<Vector, 2> gain_levels_ = {Bell(kGainLevels, 30, 20), Bell(kGainLevels, 18, 20)};
  Vector gain_steps_ = Bell(kGainSteps, -kMinGainStep, 2);
  std::array<Vector, kInternalRatesKhz.size()> lags_;
  Vector narrowband_contours_ = Bell(kNarrowbandContours, 0, 8);
  Vector contours_ = Bell(kContours, kContours / 2, 12);
};

/// Frames are sorted into rate levels by the tables that the encoder was built with, so every round of training is a
/// step of clustering.
class PulseStatistics {
 public:
  PulseStatistics() {
    constexpr double kMeanCounts[kRateLevels + 1] = {0, 1, 2, 3.2, 4.6, 6.3, 8.5, 11.5, 17, 9};
    for (const double mean : kMeanCounts) counts_.push_back(Bell(kCountSymbols, mean, 1 + 0.5 * mean));
    for (auto& by_count : splits_) {
      for (int count = 1; count <= kMaxPulseCount; ++count)
        by_count.push_back(Bell(count + 1, count / 2.0, 1 + count / 3.0));
    }
  }

  void Add(const Observation& seen) {
    const auto pulses = std::span(seen.frame.pulses).first(seen.geometry.frameLength);
    std::vector<ShellBlock> blocks;
    for (size_t i = 0; i < pulses.size(); i += kShellBlockLength) blocks.push_back(MakeShellBlock(&pulses[i]));
    const int level = CheapestRateLevel(seen.frame.signalType, blocks);

    ++rate_levels_[seen.frame.signalType][level];
    for (const ShellBlock& block : blocks) AddBlock(block, level);
    for (const int8_t pulse : pulses) {
      if (pulse != 0) ++signs_[SignContext(seen.frame, level)][pulse > 0];
    }
  }

  std::string Definitions() const {
    Rows shell;
    for (const auto& by_count : splits_) {
      Row& row = shell.emplace_back();
      for (const Row& cdf : Cdfs(by_count)) row.insert(row.end(), cdf.begin(), cdf.end());
    }
    return Define("const uint16_t kRateLevelCdfs[][kRateLevels + 1]", Braces(Cdfs(rate_levels_))) +
           Define("const int16_t kRateLevelBitsQ6[][kRateLevels]", Braces(BitsQ6(rate_levels_))) +
           Define("const uint16_t kPulseCountCdfs[][kCountSymbols + 1]", Braces(Cdfs(counts_))) +
           Define("const int16_t kPulseCountBitsQ6[][kCountSymbols]",
                  Braces(BitsQ6(std::span(counts_).first(kRateLevels)))) +
           Define("const uint16_t kShellCdfs[][ShellOffset(kMaxPulseCount + 1)]", Braces(shell)) +
           Define("const uint16_t kSignCdfs[][3]", Braces(Cdfs(signs_)));
  }

 private:
  void AddBlock(const ShellBlock& block, int level) {
    ++counts_[level][block.FirstSymbol()];
    if (block.halvings > 0) {
      counts_[kRateLevels][kEscapeCount] += block.halvings - 1;
      ++counts_[kRateLevels][block.count()];
    }
    for (unsigned node = 1; node < kShellBlockLength; ++node) {
      if (block.sums[node] > 0) ++splits_[std::bit_width(node) - 1][block.sums[node] - 1][block.sums[2 * node]];
    }
  }

  std::vector<Vector> rate_levels_ = {Bell(kRateLevels, 4, 8), Bell(kRateLevels, 3, 8)};
  std::vector<Vector> counts_;
  std::array<std::vector<Vector>, kShellDepth> splits_;
  std::vector<Vector> signs_ = std::vector<Vector>(kSignContexts, Bell(2, 0.4, 1));
};

}  // namespace

std::string EstimateSymbolStatistics(std::span<const Observation> set) {
  ParameterStatistics parameters;
  PulseStatistics pulses;
  for (const Observation& seen : set) {
    parameters.Add(seen);
    pulses.Add(seen);
  }
  return parameters.Definitions() + pulses.Definitions();
}

}  // namespace speech_tables
