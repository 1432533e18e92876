#include "processing/transient/wavelet_packet_tree.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace vozerididozirar {
namespace {

using Complex = std::complex<double>;

constexpr int kMoments = WaveletFilters::kTaps / 2;
constexpr int kDegree = kMoments - 1;

/// The roots of the sum over k of binomial(kDegree + k, k) y^k, all at once by Weierstrass' iteration.
std::array<Complex, kDegree> HalfBandRoots() {
  constexpr int kIterations = 100;
  std::array<double, kDegree + 1> polynomial = {1};
  for (int k = 1; k <= kDegree; ++k) polynomial[k] = polynomial[k - 1] * (kDegree + k) / k;

  std::array<Complex, kDegree> roots;
  for (int i = 0; i < kDegree; ++i) roots[i] = std::polar(0.5, i + 0.5);  // Any distinct points off the real axis.
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    for (Complex& root : roots) {
      Complex value = 0;
      for (int k = kDegree; k >= 0; --k) value = value * root + polynomial[k];
      Complex slope = polynomial.back();
      for (const Complex& other : roots) slope *= &other == &root ? 1 : root - other;
      root -= value / slope;
    }
  }
  return roots;
}

/// Factors the maximally flat half-band filter, in which y = (2 - z - 1/z) / 4, into its minimum-phase half.
WaveletFilters DesignDaubechies8() {
  constexpr int kTaps = WaveletFilters::kTaps;
  std::array<Complex, kTaps> taps = {1};
  const auto add_zero = [&taps](Complex zero) {
    for (int k = kTaps - 1; k > 0; --k) taps[k] -= zero * taps[k - 1];
  };
  for (int i = 0; i < kMoments; ++i) add_zero(-1);
  for (const Complex& y : HalfBandRoots()) {
    const Complex middle = 1.0 - 2.0 * y;
    const Complex zero = middle + std::sqrt(middle * middle - 1.0);
    add_zero(std::abs(zero) < 1 ? zero : 1.0 / zero);
  }

  const double scale = std::numbers::sqrt2 / std::accumulate(taps.begin(), taps.end(), Complex()).real();
  WaveletFilters filters{};
  for (int k = 0; k < kTaps; ++k) {
    const auto tap = static_cast<float>(scale * taps[k].real());
    filters.low_pass[kTaps - 1 - k] = tap;
    filters.high_pass[k] = k % 2 == 0 ? -tap : tap;
  }
  return filters;
}

}  // namespace

const WaveletFilters& Daubechies8() {
  static const WaveletFilters kFilters = DesignDaubechies8();
  return kFilters;
}

int DecimateByTwo(const float* input, int input_length, bool odd, float* output, int output_capacity) {
  if (!input || !output || input_length <= 0) return 0;
  const int first = odd ? 1 : 0;
  const int count = input_length / 2 + (odd ? 0 : input_length % 2);
  if (count > output_capacity) return 0;
  for (int i = 0; i < count; ++i) output[i] = input[2 * i + first];
  return count;
}

WaveletPacketNode::WaveletPacketNode(int length, std::span<const float> coefficients)
    : data_(2 * length + 1),
      length_(length),
      filter_(FIRFilter::NewFilter(coefficients.data(), static_cast<int>(coefficients.size()), 2 * length + 1)) {}

int WaveletPacketNode::Update(std::span<const float> parent) {
  const int parent_length = static_cast<int>(parent.size());
  if (parent_length / 2 != length_) return -1;
  filter_->Apply(parent.data(), parent_length, data_.data());
  DecimateByTwo(data_.data(), parent_length, /*odd=*/true, data_.data(), length_);
  for (float& value : std::span(data_).first(length_)) value = std::abs(value);
  return 0;
}

int WaveletPacketNode::Assign(std::span<const float> samples) {
  if (std::ssize(samples) != length_) return -1;
  std::ranges::copy(samples, data_.begin());
  return 0;
}

WaveletPacketTree::WaveletPacketTree(int length) {
  constexpr float kIdentity[] = {1};
  nodes_.emplace_back(length, kIdentity);
  for (int level = 1; level <= kLevels; ++level) {
    for (int index = 0; index < 1 << level; ++index) {
      nodes_.emplace_back(length >> level, index % 2 == 0 ? Daubechies8().low_pass : Daubechies8().high_pass);
    }
  }
}

int WaveletPacketTree::Update(const float* samples, int length) {
  if (!samples || length < 0 || nodes_[0].Assign({samples, static_cast<size_t>(length)}) != 0) return -1;
  for (size_t child = 1; child < nodes_.size(); ++child) {
    if (nodes_[child].Update(nodes_[(child - 1) / 2].data()) != 0) return -1;
  }
  return 0;
}

const WaveletPacketNode* WaveletPacketTree::NodeAt(int level, int index) const {
  if (level < 0 || level > kLevels || index < 0 || index >= 1 << level) return nullptr;
  return &nodes_[(1 << level) - 1 + index];
}

}  // namespace vozerididozirar
