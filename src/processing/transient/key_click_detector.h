#pragma once

#include <array>
#include <vector>

#include "processing/transient/wavelet_packet_tree.h"

namespace vozerididozirar {

/// The mean and the mean square of a signal over a sliding window, which starts full of zeros.
class RunningMoments {
 public:
  explicit RunningMoments(int window_length) : window_(window_length) {}

  /// Gives the moments as they are after each input.
  void Calculate(const float* inputs, int count, float* first, float* second);

 private:
  std::vector<float> window_;
  size_t oldest_ = 0;
  // In single precision a loud click leaves a rounding error that outweighs a quiet background, and may be negative.
  double sum_ = 0;
  double sum_of_squares_ = 0;
};

/// Tells how much a 10 ms chunk sounds like a key click: how far its wavelet bands stray from their last 30 ms.
class KeyClickDetector {
 public:
  explicit KeyClickDetector(int rate_hz);

  /// 0 to 1, held for three chunks; -1 for a chunk of the wrong length. `reference` may be null: it is a microphone at
  /// the keyboard, and a click counts for little unless it is heard there too.
  float Detect(const float* samples, int length, const float* reference, int reference_length);

  /// Whether the last chunk came with a reference that was not silent.
  bool reference_in_use() const { return reference_in_use_; }

 private:
  static constexpr int kHeldChunks = 3;

  struct Leaf {
    RunningMoments moments;
    float last_first = 0;
    float last_second = 0;
  };

  float ScoreLeaves();
  float ReferenceFactor(const float* reference, int length);

  const int leaf_length_;
  WaveletPacketTree tree_;
  std::vector<Leaf> leaves_;
  std::vector<float> first_moments_;
  std::vector<float> second_moments_;
  std::array<float, kHeldChunks> results_{};
  int start_up_chunks_ = kHeldChunks;  // Until the windows have filled, everything looks like a click.
  float reference_energy_ = 1;
  bool reference_in_use_ = false;
};

}  // namespace vozerididozirar
