/*
 * Finds how many frames the near signal trails the far one by comparing 32-bit patterns of their
 * spectra. InsertGap makes room at the front of the far history, AddFar fills it, and Process
 * compares the near pattern with every filled slot. The result is the index of the accepted slot,
 * with 0 the newest, or -2 before the first is accepted.
 */
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

/// The pre-processor's delay estimator written out plainly: binary spectra against slow means, a far history whose
/// open slots move with the near end, smoothed counts of differing bits and the rules that accept a delay.
namespace test::reference {

class PreDelay {
 public:
  PreDelay(int history, int rate_hz)
      : first_(rate_hz < 16000 ? 12 : 9),
        size_(history),
        mean_bits_(history, 20 << 9),
        far_counts_(history, 0),
        far_(history, 0) {}

  /// 1 when a slot was opened.
  int InsertGap(int applied_delay, int waiting) {
    if (applied_delay + waiting <= open_ || open_ == size_) return 0;
    // Filled slots move back by one, from the end so that none is overwritten before it is copied;
    // the oldest drops out.
    for (int i = size_ - 2; i >= open_; --i) far_[i + 1] = far_[i], far_counts_[i + 1] = far_counts_[i];
    ++open_;
    return 1;
  }

  /// 1 while slots remain open; -1 when none was.
  int AddFar(const uint16_t* spectrum, int shift) {
    if (open_ == 0) return -1;
    const uint32_t bits = Binary(far_mean_, far_started_, spectrum, shift);
    // Fills the open slot furthest back, so the far frames stay in order of age.
    far_[open_ - 1] = bits, far_counts_[open_ - 1] = std::popcount(bits);
    --open_;
    return open_ > 0 ? 1 : 0;
  }

  int Process(const uint16_t* spectrum, int shift) {
    const uint32_t near = Binary(near_mean_, near_started_, spectrum, shift);
    int32_t best = 16384, worst = 0;
    int candidate = 0;
    for (int i = open_; i < size_; ++i) {
      if (far_counts_[i] > 0)
        Follow(mean_bits_[i], std::popcount(near ^ far_[i]) << 9, 13 - ((3 * far_counts_[i]) >> 4));
    }
    for (int i = open_; i < size_; ++i) {
      if (mean_bits_[i] < best) best = mean_bits_[i], candidate = i;
      worst = std::max(worst, mean_bits_[i]);
    }
    if (min_probability_ > 8704 && worst - best > 2816) {
      // The limit only ever falls, and not below 8704, which is 17 bits.
      min_probability_ = std::min(min_probability_, std::max(best + 1024, 8704));
    }
    // Rises by one per call, so an old best match slowly becomes easier to replace.
    ++last_probability_;
    if (worst > best + 1024) {
      if (best < min_probability_) last_delay_ = candidate;
      if (best < last_probability_) last_delay_ = candidate, last_probability_ = best;
    }
    return last_delay_;
  }

 private:
  /// mean += (value - mean) >> factor, the change rounded toward zero.
  static void Follow(int32_t& mean, int32_t value, int factor) {
    const int32_t difference = value - mean;
    mean += difference >= 0 ? difference >> factor : -((-difference) >> factor);
  }

  uint32_t Binary(std::vector<int32_t>& mean, bool& started, const uint16_t* spectrum, int shift) const {
    mean.resize(first_ + 32);
    if (!started) {
      for (int bin = first_; bin < first_ + 32; ++bin) {
        // Starts the means at half the first values that are not 0, so that the first pattern is
        // not based on a mean of 0.
        if (spectrum[bin] != 0) mean[bin] = (int32_t{spectrum[bin]} << (15 - shift)) >> 1, started = true;
      }
    }
    uint32_t bits = 0;
    for (int bin = first_; bin < first_ + 32; ++bin) {
      const int32_t value = int32_t{spectrum[bin]} << (15 - shift);
      Follow(mean[bin], value, 6);
      if (value > mean[bin]) bits |= uint32_t{1} << (bin - first_);
    }
    return bits;
  }

  int first_, size_, open_ = 0;
  std::vector<int32_t> mean_bits_, far_counts_;
  std::vector<uint32_t> far_;
  std::vector<int32_t> far_mean_, near_mean_;
  bool far_started_ = false, near_started_ = false;
  int32_t min_probability_ = 16384, last_probability_ = 16384;
  int last_delay_ = -2;
};

}  // namespace test::reference
