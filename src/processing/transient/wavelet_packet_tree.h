#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "signal/fir_filter.h"

namespace vozerididozirar {

/// The decomposition filters of the Daubechies wavelet with eight vanishing moments.
struct WaveletFilters {
  static constexpr int kTaps = 16;
  std::array<float, kTaps> low_pass;
  std::array<float, kTaps> high_pass;
};

const WaveletFilters& Daubechies8();

/// Keeps the odd or the even samples and returns how many; 0 when there is no input or they do not fit.
int DecimateByTwo(const float* input, int input_length, bool odd, float* output, int output_capacity);

/// The magnitudes of one half-band of its parent, at half the parent's rate.
class WaveletPacketNode {
 public:
  WaveletPacketNode(int length, std::span<const float> coefficients);

  /// -1 unless the parent is twice as long as this node.
  int Update(std::span<const float> parent);
  /// Takes the samples as they are, for the root. -1 unless they have this node's length.
  int Assign(std::span<const float> samples);

  std::span<const float> data() const { return std::span(data_).first(length_); }

 private:
  std::vector<float> data_;  // Long enough to filter the parent into.
  int length_;
  std::unique_ptr<FIRFilter> filter_;
};

/// Splits each chunk of a continuous signal into eight bands, by halving every band three times.
class WaveletPacketTree {
 public:
  static constexpr int kLevels = 3;
  static constexpr int kLeaves = 1 << kLevels;

  /// `length` is a positive multiple of kLeaves.
  explicit WaveletPacketTree(int length);

  /// 0, or -1 unless there are as many samples as the tree was made for.
  int Update(const float* samples, int length);

  /// Level 0 is the root. Null for a node that the tree does not have.
  const WaveletPacketNode* NodeAt(int level, int index) const;

 private:
  std::vector<WaveletPacketNode> nodes_;  // Level after level: the children of node k are 2k + 1 and 2k + 2.
};

}  // namespace vozerididozirar
